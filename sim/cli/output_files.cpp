#include "output_files.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace efr32sim::cli {
namespace {

FileId id_of(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

// A regular file's id; nullopt for anything else (a terminal, a pipe, a device).
std::optional<FileId> regular_file_id(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return id_of(status);
}

}  // namespace

std::optional<FileId> file_id(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return id_of(status);
}

std::optional<FileId> file_id(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return id_of(status);
}

std::vector<TakenFile> files_in_use(const std::string& image_path) {
    std::vector<TakenFile> taken;
    if (std::optional<FileId> image = file_id(image_path)) {
        taken.push_back({*image, "the image"});
    }
    if (std::optional<FileId> out = regular_file_id(STDOUT_FILENO)) {
        taken.push_back({*out, "stdout"});
    }
    if (std::optional<FileId> err = regular_file_id(STDERR_FILENO)) {
        taken.push_back({*err, "stderr"});
    }
    return taken;
}

std::optional<std::string> taken_as(const FileId& id, const std::vector<TakenFile>& taken) {
    for (const TakenFile& file : taken) {
        if (file.id == id) {
            return file.what;
        }
    }
    return std::nullopt;
}

std::optional<std::string> output_taken_as(const std::string& path,
                                           const std::vector<TakenFile>& taken,
                                           const std::vector<OtherOutput>& others) {
    for (const OtherOutput& other : others) {
        if (!other.path.empty() && same_place(path, other.path)) {
            return other.what;
        }
    }
    if (std::optional<FileId> id = file_id(path)) {
        return taken_as(*id, taken);
    }
    return std::nullopt;
}

bool same_place(const std::string& path, const std::string& other) {
    const std::optional<FileId> id = file_id(path);
    const std::optional<FileId> other_id = file_id(other);
    if (id || other_id) {
        return id == other_id;
    }
    std::error_code error;
    const std::filesystem::path place = std::filesystem::weakly_canonical(path, error);
    const std::filesystem::path other_place = std::filesystem::weakly_canonical(other, error);
    return !error && place == other_place;
}

std::string lock_holder(const FileId& id) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:02:567 0 EOF"; a waiter's line has "->" after the number.
    char device[32];
    std::snprintf(device, sizeof device, "%02x:%02x:", major(id.device), minor(id.device));
    const std::string wanted = device + std::to_string(id.inode);
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        fields >> number >> kind >> mode >> access >> pid >> file;
        if (kind == "FLOCK" && file == wanted) {
            std::ifstream comm("/proc/" + pid + "/comm");
            std::string name;
            std::getline(comm, name);
            return (name.empty() ? std::string("process") : name) + " (pid " + pid + ")";
        }
    }
    return "another process";
}

}  // namespace efr32sim::cli
