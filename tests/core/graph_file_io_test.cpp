// Graph files on the file system: failures that name the file and the reason, and saves that
// leave the earlier file whole when they fail and keep what callers see of it when they succeed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "graph_archive.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory per test, removed afterwards.
class GraphFileIo : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "vialto_io_XXXXXX";
        // mkdtemp writes the name it chose over the six X's in place, so pattern must be a
        // writable buffer and names the new directory afterwards. The slash added to dir lets the
        // tests append file names directly.
        ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
        dir = pattern + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The names in the directory, to see that no temporary file stays behind.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (auto const &e : fs::directory_iterator(dir))
            n.push_back(e.path().filename().string());
        // directory_iterator gives its entries in no specified order; sorting makes the comparison
        // with a literal list repeatable.
        std::sort(n.begin(), n.end());
        return n;
    }
    std::string dir;
};

std::string read_file(std::string const &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    // Reads to the end of the file. On a FIFO that means until the writer closes its end, which
    // the pipe test relies on.
    s << f.rdbuf();
    return s.str();
}

// Node 1 gets one timed connection to node 2 per k, so the saved file grows with runs and networks
// of different sizes have different bytes. Run k = 2 goes from 20 to 25.
Graph network(int runs) {
    Graph g(3);
    Edge e;
    e.distance = 2.5f;
    g.add_edge(0, 1, e);
    for (int k = 0; k < runs; ++k)
        g.public_transport_edge(1, 2, 10.0f * k, 10.0f * k + 5, "0110");
    return g;
}

std::string bytes_of(Graph const &g) {
    std::ostringstream os(std::ios::binary);
    write_graph(g.g, os);
    return os.str();
}

// Ends the stdout capture on each path, because GoogleTest aborts when a second capture starts
// while one is active. A graph_file_error is handed to the caller, another exception goes on, and
// no exception at all is recorded as a failure.
template <class F>
graph_file_error error_of(F f) {
    try {
        testing::internal::CaptureStdout();
        f();
        testing::internal::GetCapturedStdout();
    } catch (graph_file_error const &e) {
        testing::internal::GetCapturedStdout();
        return e;
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    ADD_FAILURE() << "no graph_file_error";
    return graph_file_error(boost::archive::archive_exception::no_exception, "", "", 0);
}

TEST_F(GraphFileIo, LoadFailuresNameTheFileAndTheSystemsReason) {
    using boost::archive::archive_exception;
    // Opening a directory for reading succeeds on Linux and the read then fails with EISDIR, so
    // the second case covers an error that shows up after the open.
    struct Case {
        std::string file;
        int error;
    } const cases[] = {{dir + "missing.graph", ENOENT}, {dir, EISDIR}, {dir + "x/y.graph", ENOENT}};
    for (Case const &c : cases) {
        graph_file_error const e = error_of([&] { Graph g(c.file); });
        EXPECT_EQ(archive_exception::input_stream_error, e.code);
        EXPECT_EQ(c.error, e.error) << e.what();
        EXPECT_EQ(c.file, e.file);
        std::string const what = e.what();
        EXPECT_NE(std::string::npos, what.find("'" + c.file + "'")) << what;
        EXPECT_NE(std::string::npos, what.find(std::strerror(c.error))) << what;
    }
}

TEST_F(GraphFileIo, AWriteThatFailsSaysSo) {
    // /dev/full opens normally and refuses writes with ENOSPC, so the failure has to be reported
    // by the write step, not by the open.
    graph_file_error const e = error_of([] { network(3).save("/dev/full"); });
    EXPECT_EQ(boost::archive::archive_exception::output_stream_error, e.code);
    EXPECT_EQ(ENOSPC, e.error);
    EXPECT_EQ("write failed", e.step);
    EXPECT_NE(std::string::npos, std::string(e.what()).find("/dev/full")) << e.what();

    graph_file_error const m = error_of([&] { network(3).save(dir + "no/such.graph"); });
    EXPECT_EQ(ENOENT, m.error);
    EXPECT_EQ(std::vector<std::string>{}, names());
}

// The child saves a large network over the file with a file-size limit below its size.
TEST_F(GraphFileIo, SaveThatHitsTheFileSizeLimitLeavesTheEarlierFileAsItWas) {
    std::string const file = dir + "net.graph";
    network(2).save(file);
    std::string const before = read_file(file);
    Graph const big = network(2000);
    ASSERT_GT(bytes_of(big).size(), 200000u);
    // Resource limits belong to a process, so lowering one in a forked child leaves the test
    // runner able to write. The child leaves by _exit, which skips the exit handlers and stream
    // buffers inherited from the parent.
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
        // One run takes 4 + 4 + 8 + 128 = 144 bytes, so 2000 runs need 288000 and this limit stops
        // the save part way.
        rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            big.save(file);
        } catch (graph_file_error const &e) {
            ::_exit(e.error == EFBIG && e.step == "write failed" ? 0 : 2);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: saved, 2: other error, 3: other exception";
    EXPECT_EQ(before, read_file(file));
    EXPECT_EQ(std::vector<std::string>{"net.graph"}, names());

    big.save(file);  // without the limit the same save goes through
    EXPECT_EQ(bytes_of(big), read_file(file));
}

TEST_F(GraphFileIo, SavingOverAFileKeepsItsModeAndANewFileFollowsTheUmask) {
    std::string const file = dir + "net.graph";
    network(1).save(file);
    // 0640 differs from the 0644 a new file gets under the common umask 022, so finding it after
    // the second save shows that the mode was carried over.
    ASSERT_EQ(0, ::chmod(file.c_str(), 0640));
    network(4).save(file);
    struct stat st;
    ASSERT_EQ(0, ::stat(file.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(bytes_of(network(4)), read_file(file));

    // 0666 without the bits of 027 gives 0640. The umask applies to the whole process, so it is
    // put back right after the save.
    mode_t const old = ::umask(027);
    network(1).save(dir + "new.graph");
    ::umask(old);
    ASSERT_EQ(0, ::stat((dir + "new.graph").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

// The new file's name beside the old one must fit the 255 bytes of a name too.
TEST_F(GraphFileIo, ANameOfTheLongestLengthIsSavedOverToo) {
    std::string const name(255, 'n');
    network(1).save(dir + name);
    network(3).save(dir + name);
    EXPECT_EQ(bytes_of(network(3)), read_file(dir + name));
    EXPECT_EQ(std::vector<std::string>{name}, names());
}

TEST_F(GraphFileIo, ALinkStaysALinkAndHardLinksKeepSharingTheFile) {
    fs::create_directory(dir + "real");
    network(1).save(dir + "real/net.graph");
    // The link's target is relative and resolves against the directory holding the link, not
    // against the working directory of the process.
    fs::create_symlink("real/net.graph", dir + "link.graph");
    network(5).save(dir + "link.graph");
    EXPECT_TRUE(fs::is_symlink(dir + "link.graph"));
    EXPECT_EQ(bytes_of(network(5)), read_file(dir + "real/net.graph"));
    EXPECT_EQ(std::vector<std::string>{"net.graph"}, [&] {
        std::vector<std::string> n;
        for (auto const &e : fs::directory_iterator(dir + "real"))
            n.push_back(e.path().filename().string());
        return n;
    }());

    fs::create_hard_link(dir + "real/net.graph", dir + "hard.graph");
    // Renaming a new file onto hard.graph would separate the two names, and real/net.graph would
    // still hold 5 runs. Finding 6 there shows that both names reach one file.
    network(6).save(dir + "hard.graph");
    EXPECT_EQ(bytes_of(network(6)), read_file(dir + "real/net.graph"));
}

// /dev/stdout and /dev/fd/N lead into /proc: the open descriptor must see the bytes.
TEST_F(GraphFileIo, ALinkToAnOpenDescriptorIsWrittenThroughIt) {
    std::string const file = dir + "out.graph";
    int const fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    network(7).save("/proc/self/fd/" + std::to_string(fd));
    struct stat by_fd, by_name;
    ASSERT_EQ(0, ::fstat(fd, &by_fd));
    ASSERT_EQ(0, ::stat(file.c_str(), &by_name));
    ::close(fd);
    // The descriptor and the name must still lead to one inode; a rename over out.graph would
    // leave fd on the old file.
    EXPECT_EQ(by_fd.st_ino, by_name.st_ino);
    EXPECT_EQ(bytes_of(network(7)), read_file(file));
    EXPECT_EQ(std::vector<std::string>{"out.graph"}, names());
}

TEST_F(GraphFileIo, APipeIsWrittenDirectly) {
    std::string const fifo = dir + "pipe";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    std::string got;
    // Opening a FIFO for writing waits for a reader, so the reading side needs its own thread
    // before save is called. got is looked at after the join, when the thread has finished with
    // it.
    std::thread reader([&] { got = read_file(fifo); });
    network(300).save(fifo);
    reader.join();
    EXPECT_EQ(bytes_of(network(300)), got);
    struct stat st;
    ASSERT_EQ(0, ::lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
