// Graph::save and Graph::load on the file system: errors that name the file and the system's
// reason, and saves that replace a regular file only once the new one is complete.
#include "graph_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <chrono>
#include <random>
#include <streambuf>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using boost::archive::archive_exception;

graph_file_error::graph_file_error(exception_code kind, std::string file, std::string step,
                                   int error)
    : archive_exception(kind), file(std::move(file)), step(std::move(step)), error(error),
      message("graph file '" + this->file + "': " + this->step + ": " + std::strerror(error)) {}

char const *graph_file_error::what() const noexcept { return message.c_str(); }

namespace {

// A stream buffer straight on a file descriptor: large reads and writes go to the system as they
// are, failures throw graph_file_error. The descriptor stays the caller's.
class fd_buf : public std::streambuf {
public:
    fd_buf(int fd, std::string const &file) : fd(fd), file(file) {}

protected:
    std::streamsize xsgetn(char *s, std::streamsize n) override {
        std::streamsize got = 0;
        if (gptr() < egptr()) {
            got = std::min<std::streamsize>(n, egptr() - gptr());
            std::memcpy(s, gptr(), static_cast<std::size_t>(got));
            gbump(static_cast<int>(got));
        }
        while (got < n) {
            ssize_t const r = ::read(fd, s + got, static_cast<std::size_t>(n - got));
            if (r == 0)
                break;
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throw graph_file_error(archive_exception::input_stream_error, file, "read failed",
                                       errno);
            }
            got += r;
        }
        return got;
    }
    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        std::streamsize const got = xsgetn(small, sizeof small);
        if (got == 0)
            return traits_type::eof();
        setg(small, small, small + got);
        return traits_type::to_int_type(*gptr());
    }
    std::streamsize xsputn(char const *s, std::streamsize n) override {
        std::streamsize done = 0;
        while (done < n) {
            ssize_t const r = ::write(fd, s + done, static_cast<std::size_t>(n - done));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throw graph_file_error(archive_exception::output_stream_error, file,
                                       "write failed", errno);
            }
            done += r;
        }
        return done;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        char const one = traits_type::to_char_type(c);
        xsputn(&one, 1);
        return c;
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        off_type const pending = egptr() - gptr();  // read ahead into the small buffer
        off_type at = dir == std::ios_base::beg ? off
                      : dir == std::ios_base::cur ? ::lseek(fd, 0, SEEK_CUR) - pending + off
                                                  : ::lseek(fd, off, SEEK_END);
        if (at < 0 || ::lseek(fd, at, SEEK_SET) < 0)
            return pos_type(off_type(-1));
        setg(small, small, small);
        return pos_type(at);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    int const fd;
    std::string const &file;
    char small[4096];
};

// Closes the descriptor when the scope ends, unless it was closed (and checked) before.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

[[noreturn]] void fail(archive_exception::exception_code kind, std::string const &file,
                       char const *step, int error) {
    throw graph_file_error(kind, file, step, error);
}

void write_to(int fd, Graph_t const &g, std::string const &file) {
    fd_buf sb(fd, file);
    write_graph(g, sb);
}

// Pipes, devices and whatever cannot be replaced get the bytes where they are.
void save_in_place(Graph_t const &g, std::string const &file) {
    Fd out{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (out.fd < 0)
        fail(archive_exception::output_stream_error, file, "open failed", errno);
    write_to(out.fd, g, file);
    int const fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)
        fail(archive_exception::output_stream_error, file, "write failed", errno);
}

std::string beside(std::string const &path, std::mt19937_64 &random) {
    std::size_t const slash = path.rfind('/');
    std::string const dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string const name = slash == std::string::npos ? path : path.substr(slash + 1);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
    return dir + "." + name.substr(0, 200) + suffix + ".tmp";  // within the 255 bytes of a name
}

// Writes a new file beside `path` and renames it over `path` once every byte is written, so that
// a failing save leaves the earlier file as it was. `old` is the earlier file's status, if any.
// Returns false, having changed nothing, where the new file cannot carry the old one's owner or
// cannot be made in its directory: the caller writes in place then, as a plain open would.
bool save_replacing(Graph_t const &g, std::string const &file, std::string const &path,
                    struct stat const *old) {
    std::mt19937_64 random(static_cast<unsigned long long>(
                               std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           static_cast<unsigned long long>(::getpid()) << 32);
    std::string temp;
    Fd out{-1};
    for (int attempt = 0; attempt < 100 && out.fd < 0; ++attempt) {
        temp = beside(path, random);
        out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out.fd < 0 && errno != EEXIST)
            break;
    }
    if (out.fd < 0) {
        if (old && (errno == EACCES || errno == EPERM))
            return false;  // a writable file in a directory we may not add to
        fail(archive_exception::output_stream_error, file, "cannot create a new file beside it",
             errno);
    }
    struct Remove {
        std::string const &temp;
        bool done = false;
        ~Remove() {
            if (!done)
                ::unlink(temp.c_str());
        }
    } remove{temp};
    if (old) {
        struct stat now;
        if (::fstat(out.fd, &now) != 0)
            fail(archive_exception::output_stream_error, file, "write failed", errno);
        if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
            ::fchown(out.fd, old->st_uid, old->st_gid) != 0)
            return false;  // the earlier file belongs to someone else: keep it theirs
        if (::fchmod(out.fd, old->st_mode & 07777) != 0)
            fail(archive_exception::output_stream_error, file, "write failed", errno);
    }
    write_to(out.fd, g, file);
    int const fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)  // some file systems report a full disk only here
        fail(archive_exception::output_stream_error, file, "write failed", errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        fail(archive_exception::output_stream_error, file, "rename failed", errno);
    remove.done = true;
    return true;
}

std::string real_directory(std::string const &dir) {
    std::unique_ptr<char, void (*)(void *)> real(::realpath(dir.c_str(), nullptr), std::free);
    return real ? std::string(real.get()) : std::string();
}

// The file that `file` names once symbolic links are followed, so that its link stays a link; or
// "" where it must be written in place: a link into /proc (/dev/stdout, /dev/fd/N) stands for an
// open descriptor, whose file a rename would take away from under it.
std::string replaceable(std::string file) {
    for (int links = 0; links < 40; ++links) {
        std::size_t const slash = file.rfind('/');
        std::string const dir = real_directory(
            slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash));
        if (dir.empty() || dir == "/proc" || dir.compare(0, 6, "/proc/") == 0)
            return "";
        std::string const path =
            (dir == "/" ? "" : dir) + "/" + (slash == std::string::npos ? file : file.substr(slash + 1));
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return "";
        if (!S_ISLNK(st.st_mode))
            return path;
        char target[4096];
        ssize_t const n = ::readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) == sizeof target)
            return "";
        std::string const link(target, static_cast<std::size_t>(n));
        file = link[0] == '/' ? link : dir + "/" + link;
    }
    return "";
}

}  // namespace

Graph::Graph(std::string const &filename) { load(filename); }

void Graph::save(std::string const &filename) const {
    struct stat st;
    if (filename.empty() || filename.back() == '/') {
        save_in_place(g, filename);  // no name to put a new file under: let open say why
    } else if (::stat(filename.c_str(), &st) == 0) {
        // A link stays a link (its target is replaced); several hard links keep sharing the file.
        std::string const path = S_ISREG(st.st_mode) && st.st_nlink == 1 ? replaceable(filename) : "";
        if (path.empty() || !save_replacing(g, filename, path, &st))
            save_in_place(g, filename);
    } else {
        struct stat link;
        if (errno == ENOENT && ::lstat(filename.c_str(), &link) == 0)
            save_in_place(g, filename);  // a dangling link: create what it names
        else
            save_replacing(g, filename, filename, nullptr);
    }
}

void Graph::load(std::string const &filename) {
    std::cout << "Loading graph from file " << filename << std::endl;
    Fd in{::open(filename.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        fail(archive_exception::input_stream_error, filename, "open failed", errno);
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        fail(archive_exception::input_stream_error, filename, "read failed", errno);
    if (S_ISDIR(st.st_mode))
        fail(archive_exception::input_stream_error, filename, "read failed", EISDIR);
    fd_buf sb(in.fd, filename);
    read_graph(g, sb);
    std::cout << "   " << boost::num_vertices(g) << " nodes" << std::endl;
    std::cout << "   " << count_edges(g) << " edges" << std::endl;
}
