#pragma once

#include "swap_count_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// The file through which a benchmark or a test changes the stand-in's display rate while the
// program runs. Each write goes to a file of its own first and is then renamed over the
// old, so that the stand-in never reads half a number.
class DisplayRateFile {
  public:
    explicit DisplayRateFile(int hz) {
        std::string name = (std::filesystem::temp_directory_path() / "rate-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            return;
        }
        close(fd);
        filePath = name;
        if (!set(hz)) {
            std::remove(filePath.c_str());
            filePath.clear();
        }
    }
    ~DisplayRateFile() {
        if (!filePath.empty()) {
            std::remove(filePath.c_str());
        }
    }
    DisplayRateFile(const DisplayRateFile&) = delete;
    DisplayRateFile& operator=(const DisplayRateFile&) = delete;

    bool ready() const { return !filePath.empty(); }

    bool set(int hz) const {
        const std::string next = filePath + ".next";
        {
            std::ofstream out(next, std::ios::trunc);
            out << hz << '\n';
            if (!out.flush()) {
                return false;
            }
        }
        return std::rename(next.c_str(), filePath.c_str()) == 0;
    }

    // NAME=value for the stand-in's environment.
    std::string environmentEntry() const {
        return std::string(driverRateVariable) + "=" + filePath;
    }

  private:
    std::string filePath;
};
