/*
 * Routes each register access through one atomic pointer to the current backend, or to a null bus
 * while that pointer is null. Accesses load the pointer without a lock; installing takes a mutex
 * and first puts a shared reference in a list that is never emptied, so a pointer loaded before a
 * switch stays valid. regbus_map_file only builds a mapped backend, which gets traffic once it is
 * passed to regbus_install.
 */
#include "regbus.h"

#include "shdsl_ui_interface.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Until the window is mapped every access is a mistake of the caller; it must
// not crash the program, and one line in the log is enough to find it.
class NullBus : public RegBus {
public:
    uint8_t read8(uint32_t) override { complain(); return 0; }
    void write8(uint32_t, uint8_t) override { complain(); }
    uint16_t read16(uint32_t) override { complain(); return 0; }
    void write16(uint32_t, uint16_t) override { complain(); }
    std::string describe() const override { return "null"; }
    void rearm() { told_.store(false); }

private:
    void complain()
    {
        // exchange returns the previous value, so when several threads get here together only one
        // of them logs.
        if (!told_.exchange(true))
            my_printf("board access before the register window is mapped\n");
    }
    std::atomic<bool> told_{false};
};

// Owns the mapping and unmaps it when destroyed. Reads that do not fit inside the window give 0,
// and such writes are dropped.
class MmapBus : public RegBus {
public:
    MmapBus(void* base, size_t size, std::string what) : base_(static_cast<volatile uint8_t*>(base)), size_(size), what_(std::move(what)) {}
    ~MmapBus() override { munmap(const_cast<uint8_t*>(base_), size_); }

    uint8_t read8(uint32_t off) override { return inside(off, 1) ? base_[off] : 0; }
    void write8(uint32_t off, uint8_t v) override
    {
        if (inside(off, 1))
            base_[off] = v;
    }
    // The local bus is little-endian; an odd 16-bit access (a caller's mistake)
    // is split into its two bytes rather than made misaligned.
    uint16_t read16(uint32_t off) override
    {
        if (!inside(off, 2))
            return 0;
        // The lower address holds the low byte: 0x34 at offset 5 and 0x12 at offset 6 read as
        // 0x1234.
        if (off & 1)
            return static_cast<uint16_t>(base_[off] | base_[off + 1] << 8);
        return *reinterpret_cast<volatile uint16_t*>(base_ + off);
    }
    void write16(uint32_t off, uint16_t v) override
    {
        if (!inside(off, 2))
            return;
        if (off & 1) {
            base_[off] = static_cast<uint8_t>(v);
            base_[off + 1] = static_cast<uint8_t>(v >> 8);
            return;
        }
        *reinterpret_cast<volatile uint16_t*>(base_ + off) = v;
    }
    std::string describe() const override { return "mmap " + what_; }

private:
    // The first test keeps the subtraction from wrapping, and no sum of offset and width is formed
    // that could overflow. With a size of 0x200000, offset 0x1FFFFF leaves one byte, so it passes
    // for width 1 and fails for width 2.
    bool inside(uint32_t off, size_t width) const { return off <= size_ && size_ - off >= width; }
    volatile uint8_t* base_;
    size_t size_;
    std::string what_;
};

NullBus& nullBus()
{
    // Allocated once and never deleted, so accesses made while the program is shutting down still
    // find a live object.
    static NullBus* bus = new NullBus();
    return *bus;
}

std::mutex g_installLock;
std::atomic<RegBus*> g_bus{nullptr};
std::vector<std::shared_ptr<RegBus>>& kept()
{
    static auto* list = new std::vector<std::shared_ptr<RegBus>>();
    return *list;
}

}  // namespace

RegBus& regbus()
{
    // The acquire load pairs with the release store in regbus_install: a thread that sees the new
    // pointer also sees the fully built backend.
    RegBus* b = g_bus.load(std::memory_order_acquire);
    return b ? *b : nullBus();
}

void regbus_install(std::shared_ptr<RegBus> bus)
{
    std::lock_guard<std::mutex> g(g_installLock);
    // The reference must be in the list before the pointer is published, since the atomic holds
    // only a raw pointer and keeps nothing alive.
    if (bus)
        kept().push_back(bus);
    g_bus.store(bus.get(), std::memory_order_release);
}

bool regbus_mapped() { return g_bus.load(std::memory_order_acquire) != nullptr; }

void regbus_reset_for_test()
{
    regbus_install(nullptr);
    nullBus().rearm();
}

std::shared_ptr<RegBus> regbus_map_file(const std::string& path, off_t offset, size_t size, int* result, std::string* why)
{
    // Close-on-exec: programs the GUI starts never inherit the window.
    int fd = open(path.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        if (why)
            *why = path + ": " + strerror(errno);
        *result = -1;
        return nullptr;
    }
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    // Saved at once because the close below may overwrite errno; the value is used only when mmap
    // failed.
    int err = errno;
    // The mapping keeps the memory reachable; the descriptor is not needed.
    close(fd);
    if (base == MAP_FAILED) {
        if (why)
            *why = path + ": " + strerror(err);
        *result = -2;
        return nullptr;
    }
    *result = 0;
    return std::make_shared<MmapBus>(base, size, path);
}

// The C accessors look up the bus on every call, so a newly installed backend takes effect with
// the next access.
extern "C" uint8_t regbus_read8(uint32_t offset) { return regbus().read8(offset); }
extern "C" void regbus_write8(uint32_t offset, uint8_t value) { regbus().write8(offset, value); }
extern "C" uint16_t regbus_read16(uint32_t offset) { return regbus().read16(offset); }
extern "C" void regbus_write16(uint32_t offset, uint16_t value) { regbus().write16(offset, value); }
