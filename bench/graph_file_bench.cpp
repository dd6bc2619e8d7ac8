// Graph file speed: loading and saving the 1000 x 1000 road grid and a timetable-heavy grid, each
// as a ratio to raw file I/O of the same bytes measured in alternating rounds of the same run.
#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "graph_archive.h"
#include "networks.h"

namespace {

using namespace bench;

// The file's bytes into fresh memory, as a program that reads a file whole would.
std::string read_bytes(std::string const &name) {
    std::string bytes;
    int const fd = ::open(name.c_str(), O_RDONLY);
    // Seeking to the end gives the size; without the seek back to 0 the reads below would start at
    // end of file and return nothing.
    off_t const size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    bytes.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < bytes.size();) {
        // A read may deliver fewer bytes than asked for, so each pass continues at `at` with what
        // remains.
        ssize_t const n = ::read(fd, &bytes[at], bytes.size() - at);
        if (n <= 0)
            break;
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

// O_TRUNC empties the file first, so each round writes every byte again. Nothing is synced, so the
// time covers handing the bytes to the kernel, not their arrival on disk.
void write_bytes(std::string const &name, std::string const &bytes) {
    int const fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::size_t at = 0; at < bytes.size();) {
        ssize_t const n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0)
            break;
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void measure(char const *name, Graph const &g, bool with_archive_library) {
    std::string const file = std::string("/tmp/vialto_bench_") + name + ".graph";
    std::string const copy = file + ".copy";
    g.save(file);
    std::size_t const bytes = read_bytes(file).size();
    std::printf("\n%s: %zu nodes, %zu edges, %.1f MB\n", name, boost::num_vertices(g.g),
                count_edges(g.g), bytes / 1e6);
    // The temporary string dies inside the timed body, so the baseline includes freeing its
    // memory, just as the load rows include destroying `loaded`.
    auto const raw_read = [&] { return seconds_of([&] { benchmark_keep(read_bytes(file)); }); };
    print_row("load / raw read", ratio_rounds(7, [&] {
        return seconds_of([&] {
            Quiet quiet;
            Graph loaded(file);
        });
    }, raw_read), "<= 5");
    if (with_archive_library)
        print_row("load through the archive library / raw read", ratio_rounds(3, [&] {
            return seconds_of([&] {
                Graph_t loaded;
                std::ifstream is(file, std::ios::binary);
                read_graph_archive(loaded, is);
            });
        }, raw_read), "(before)");
    // Read before the rounds start, so that the write baseline times only writing. In each round
    // it runs first, so `copy` already exists when g.save is timed.
    std::string const raw = read_bytes(file);
    print_row("save / raw write", ratio_rounds(7, [&] { return seconds_of([&] { g.save(copy); }); },
                                               [&] { return seconds_of([&] { write_bytes(copy, raw); }); }),
              "<= 3");
    std::remove(copy.c_str());
    std::remove(file.c_str());
}

}  // namespace

int main() {
    print_header("Graph files (ratio: median of alternating rounds, range: lowest-highest)");
    measure("grid1000", road_grid(1000, 1000), true);
    // 30 x 30 gives 2 * 30 * 29 = 1740 neighbour pairs, so 3480 edges and 696,000 runs: few edges,
    // with nearly all the data in timetables.
    measure("timetable30", timetable_grid(30, 30, 200, false), true);
    return 0;
}
