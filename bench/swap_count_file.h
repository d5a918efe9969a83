#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// The environment variable that tells the preloaded swap counter where to count.
inline constexpr char swapCountVariable[] = "SKETCH_SWAP_COUNT_FILE";

// The file through which the preloaded swap counter (swap_counter.cpp) reports a program's
// buffer swaps: one 64-bit count that both sides map, so counting costs the program a single
// add and the reader can look at any moment, even while the program runs.
class SwapCountFile {
  public:
    SwapCountFile() {
        std::string name = (std::filesystem::temp_directory_path() / "swaps-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            return;
        }
        filePath = name;
        if (ftruncate(fd, sizeof(std::uint64_t)) == 0) {
            void* shared =
                mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (shared != MAP_FAILED) {
                count = static_cast<std::uint64_t*>(shared);
            }
        }
        close(fd);
    }
    ~SwapCountFile() {
        if (count != nullptr) {
            munmap(count, sizeof(std::uint64_t));
        }
        if (!filePath.empty()) {
            std::remove(filePath.c_str());
        }
    }
    SwapCountFile(const SwapCountFile&) = delete;
    SwapCountFile& operator=(const SwapCountFile&) = delete;

    bool ready() const { return count != nullptr; }
    std::uint64_t swaps() const { return __atomic_load_n(count, __ATOMIC_RELAXED); }
    // NAME=value for the counted program's environment.
    std::string environmentEntry() const { return std::string(swapCountVariable) + "=" + filePath; }

  private:
    std::string filePath;
    std::uint64_t* count = nullptr;
};
