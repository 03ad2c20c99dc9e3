// A fresh folder of its own under the system's temporary folder, removed with everything in it when
// the object goes. Programs that run side by side (tests under ctest -j, hostsim runs) never share
// one. For the simulated host, the tests and the benchmarks; the plug-in itself never makes one.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace k7v::platform {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "k7v-")
    {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) return;
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::filesystem::path candidate = base / (prefix + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, error)) path_ = std::move(candidate);
        }
    }
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // False when no folder could be made; File() then names nothing usable.
    bool Made() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_.empty() ? std::string() : (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace k7v::platform
