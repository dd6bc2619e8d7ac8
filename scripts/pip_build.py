"""The build of `pip install .`: the extension modules for the installing interpreter (through CMake) and
the companion package, in a wheel written here, so that no build tool from a package index is needed."""
import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAME = 'vialto'
with open(os.path.join(ROOT, 'python', 'vialto', '_version.py')) as _f:  # read, not imported: nothing is built yet
    VERSION = re.search(r"__version__ = '([^']+)'", _f.read()).group(1)
DIST_INFO = '%s-%s.dist-info' % (NAME, VERSION)
METADATA = '''Metadata-Version: 2.1
Name: vialto
Version: %s
Summary: Multimodal routing over a time-dependent network: the module _vialto and its companion package
Requires-Python: >=2.7
''' % VERSION
ENTRY_POINTS = '[console_scripts]\nvialto = vialto.cli:console\n'


def _tag():
    version = '%d%d' % sys.version_info[:2]
    abi = 'cp%s%s' % (version, sys.abiflags) if hasattr(sys, 'abiflags') else 'none'
    platform = sysconfig.get_platform().replace('-', '_').replace('.', '_')
    return 'cp%s-%s-%s' % (version, abi, platform)


def _dist_info_files():
    return {
        'METADATA': METADATA,
        'WHEEL': 'Wheel-Version: 1.0\nGenerator: vialto pip_build\nRoot-Is-Purelib: false\nTag: %s\n' % _tag(),
        'entry_points.txt': ENTRY_POINTS,
        'top_level.txt': '_vialto\nvialto\n',
    }


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    target = os.path.join(metadata_directory, DIST_INFO)
    if not os.path.isdir(target):
        os.makedirs(target)
    for name, text in _dist_info_files().items():
        with open(os.path.join(target, name), 'w') as f:
            f.write(text)
    return DIST_INFO


def _build_modules(build):
    """Builds every installable module for this interpreter; returns {path in the wheel: file}."""
    key = 'python%d' % sys.version_info[0]
    interpreter = 'VIALTO_PYTHON3' if sys.version_info[0] >= 3 else 'VIALTO_PYTHON'
    # Progress goes to standard error: pip shows it with -v, and keeps it for a failure report.
    out = sys.stderr
    subprocess.check_call(['cmake', '-S', ROOT, '-B', build, '-DCMAKE_BUILD_TYPE=Release', '-DVIALTO_TESTS=OFF',
                           '-DVIALTO_PYTHONS=' + key, '-D%s=%s' % (interpreter, sys.executable)], stdout=out)
    jobs = str(os.sysconf('SC_NPROCESSORS_ONLN') if hasattr(os, 'sysconf') else 2)
    subprocess.check_call(['cmake', '--build', build, '--target', 'python_modules_' + key, '-j', jobs], stdout=out)
    suffix = sysconfig.get_config_var('EXT_SUFFIX') or '.so'
    modules = {}
    top = os.path.join(build, 'python')
    for folder, _, names in os.walk(top):
        for name in names:
            if name.endswith(suffix):
                path = os.path.join(folder, name)
                modules[os.path.relpath(path, top).replace(os.sep, '/')] = path
    return modules


def _package_files():
    package = os.path.join(ROOT, 'python', NAME)
    return dict(('%s/%s' % (NAME, name), os.path.join(package, name))
                for name in sorted(os.listdir(package)) if name.endswith('.py'))


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b'=').decode('ascii')
    return '%s,sha256=%s,%d' % (arcname, digest, len(data))


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    build = tempfile.mkdtemp(prefix='vialto-wheel-')
    try:
        files = _build_modules(build)
        files.update(_package_files())
        wheel_name = '%s-%s-%s.whl' % (NAME, VERSION, _tag())
        records = []
        with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), 'w', zipfile.ZIP_DEFLATED) as wheel:
            for arcname in sorted(files):
                with open(files[arcname], 'rb') as f:
                    data = f.read()
                wheel.writestr(arcname, data)
                records.append(_record_line(arcname, data))
            for name, text in sorted(_dist_info_files().items()):
                arcname = '%s/%s' % (DIST_INFO, name)
                wheel.writestr(arcname, text)
                records.append(_record_line(arcname, text.encode('utf-8')))
            records.append('%s/RECORD,,' % DIST_INFO)
            wheel.writestr('%s/RECORD' % DIST_INFO, '\n'.join(records) + '\n')
        return wheel_name
    finally:
        shutil.rmtree(build, ignore_errors=True)
