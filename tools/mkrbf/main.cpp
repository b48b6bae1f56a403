// mkrbf: writes the simulated module's FPGA image files.
#include "rbf.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Writes one FPGA image, or all three, for the simulated module. main() reads the options,
// sim::makeRbf() builds each image in memory and writeAtomically() puts it in place under its
// final name. The exit status is 0 for success or help, 1 when a file cannot be written and 2 for
// bad arguments or an image that could not be built. The first failure ends the run, and images
// written before it stay.
void usage(FILE* f)
{
    fprintf(f,
            "usage: mkrbf [--seed N] [--selftest fail1|fail2|block:K] DIR\n"
            "       mkrbf --type top|pt|atm [--seed N] [--selftest ...] [--filler BYTES] FILE\n\n"
            "Writes the simulated module's FPGA images: shdsl_top.rbf, shdsl_pt.rbf and\n"
            "shdsl_atm.rbf into DIR, or one image of the given type into FILE. Each is a\n"
            "header (\"SHDSL-SIM-RBF 1\", type=, version=5348,000N,07E8,0001 with N 1 top,\n"
            "2 pt, 3 atm, and selftest= when given) and filler bytes from the seed.\n"
            "  --selftest fail1|fail2   the image's scratch register fails self-test 1 or 2\n"
            "  --selftest block:K       word K (0..511) of the self-test memory fails\n"
            "  --seed N                 seed of the filler (default 1)\n"
            "  --filler BYTES           filler length (default 65536)\n");
}

// Written next to the target and renamed over it: a reader never sees half an image.
bool writeAtomically(const std::string& path, const std::vector<uint8_t>& data)
{
    // The process id keeps runs that are active at the same time from sharing a temporary file. It
    // lies in the target's directory because rename() cannot move a file between file systems.
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    // O_EXCL makes the call fail if the name already exists, so an existing file is not
    // overwritten.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "mkrbf: %s: %s\n", tmp.c_str(), strerror(errno));
        return false;
    }
    size_t off = 0;
    // write() may take fewer bytes than offered, so the loop goes on from off until everything is
    // out. An interrupted call is repeated with nothing counted.
    while (off < data.size()) {
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is handled as a failure too, since going on without progress could loop forever.
        if (n <= 0) {
            fprintf(stderr, "mkrbf: %s: %s\n", tmp.c_str(), strerror(errno));
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        off += static_cast<size_t>(n);
    }
    // close() can report a write error that came late. It is tested first, so in that case
    // rename() is not called and the old target stays as it was.
    if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "mkrbf: %s: %s\n", path.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool number(const char* text, unsigned long long* out)
{
    // Base 0 accepts decimal, hex and octal. An empty text is caught by end == text, and a leading
    // minus is refused because strtoull() would wrap "-1" to the largest value.
    char* end = nullptr;
    errno = 0;
    *out = strtoull(text, &end, 0);
    return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv)
{
    std::string type, selftest, out;
    // All ones stands for a filler length that was not given and is passed on to makeRbf() like
    // that. The 64 MiB limit below keeps a given length from reaching this value.
    unsigned long long seed = 1, filler = static_cast<unsigned long long>(-1);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option that needs a value but is the last word matches none of its branches and ends
        // in the usage text with status 2.
        bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--type" && hasValue) {
            type = argv[++i];
        } else if (a == "--selftest" && hasValue) {
            selftest = argv[++i];
        } else if (a == "--seed" && hasValue) {
            if (!number(argv[++i], &seed)) {
                fprintf(stderr, "mkrbf: --seed needs a number\n");
                return 2;
            }
        } else if (a == "--filler" && hasValue) {
            if (!number(argv[++i], &filler) || filler > (64u << 20)) {
                fprintf(stderr, "mkrbf: --filler needs a byte count up to 64 MiB\n");
                return 2;
            }
        } else if (a[0] != '-' && out.empty()) {
            // Only the first plain word is taken as the target; a second one leads to the usage
            // text.
            out = a;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (out.empty()) {
        usage(stderr);
        return 2;
    }
    // Without --type all three images are made and out names a directory; with it there is one
    // image and out is the file itself.
    std::vector<std::string> types = type.empty() ? std::vector<std::string>{"top", "pt", "atm"} : std::vector<std::string>{type};
    for (const std::string& t : types) {
        std::string why;
        // The type and self-test names are not checked here: an empty image is how makeRbf()
        // refuses them, with the reason in why. Each image gets the same seed.
        std::vector<uint8_t> image = sim::makeRbf(t, selftest, seed, &why, static_cast<size_t>(filler));
        if (image.empty()) {
            fprintf(stderr, "mkrbf: %s\n", why.c_str());
            return 2;
        }
        std::string path = type.empty() ? out + "/shdsl_" + t + ".rbf" : out;
        if (!writeAtomically(path, image))
            return 1;
    }
    return 0;
}
