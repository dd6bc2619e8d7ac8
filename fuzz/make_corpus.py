# Writes the seed corpus of graph files (valid and damaged) into fuzz/corpus/graph_file/.
import os
import struct
import sys

SIGNATURE = b"serialization::archive"


def services(on):
    s = [b"0"] * 128
    for d in on:
        s[127 - d] = b"1"
    return b"".join(s)


def graph_file(version=7, two_byte_version=False, V=3, edges=None, services_text=None):
    """A graph file; edges are (u, v, const_duration, runs) with runs as (start, arrival, days)."""
    if edges is None:
        edges = [(0, 1, 7, []), (0, 2, -1, [(100.0, 200.0, [0, 127])])]
    cls = (lambda: b"\0\0") if version == 7 else (lambda: b"\0" + struct.pack("<I", 0))
    out = struct.pack("<Q", len(SIGNATURE)) + SIGNATURE
    out += struct.pack("<B", version) + (b"\0" if two_byte_version or version > 7 else b"")
    out += struct.pack("<BBBBi", 4, 8, 4, 8, 1)
    out += cls() + struct.pack("<ii", V, len(edges))
    if V > 0:
        out += cls() * 3
    first_edge, first_time = True, True
    for u, v, const, runs in edges:
        out += struct.pack("<ii", u, v)
        if first_edge:
            out += cls() * 2
        out += struct.pack("<5f", 1.5, 2.0, 3.0, 4.0, 5.0)
        out += (cls() if first_edge else b"") + struct.pack("<i", const)
        out += (cls() if first_edge else b"") + struct.pack("<QI", len(runs), 0)
        first_edge = False
        for start, arrival, days in runs:
            out += (cls() if first_time else b"") + struct.pack("<ff", start, arrival)
            first_time = False
            text = services_text if services_text is not None else services(days)
            out += struct.pack("<Q", len(text)) + text
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "corpus", "graph_file")
    if not os.path.isdir(target):
        os.makedirs(target)
    valid = graph_file()
    files = {
        "valid_v7": valid,
        "valid_v7_two_byte_header": graph_file(two_byte_version=True),
        "valid_v18": graph_file(version=18),
        "empty_graph": graph_file(V=0, edges=[]),
        "isolated_nodes": graph_file(V=5, edges=[(4, 4, 0, [])]),
        "bad_endpoint": graph_file(edges=[(0, 3, 7, [])]),
        "bad_services": graph_file(services_text=b"2" * 128),
        "truncated": valid[:len(valid) // 2],
        "class_version_1": valid[:40] + b"\x01" + valid[41:],
    }
    for name, data in sorted(files.items()):
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)
    sys.stdout.write("%d seed files in %s\n" % (len(files), target))


if __name__ == "__main__":
    main()
