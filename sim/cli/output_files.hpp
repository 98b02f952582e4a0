// The files a run reads and writes, known by device and inode, so that no output is written over
// the image or over another output, whatever path names it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace efr32sim::cli {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const std::string& path);  // nullopt: no such file
std::optional<FileId> file_id(int fd);

// A file the run already has, and what it is to the run ("the image", "stdout", "the VCD file").
struct TakenFile {
    FileId id;
    std::string what;
};

// The image, and stdout and stderr where they are regular files (a terminal or a pipe, or
// /dev/null, may well be shared).
std::vector<TakenFile> files_in_use(const std::string& image_path);

// What the file is to the run, if it is one of taken.
std::optional<std::string> taken_as(const FileId& id, const std::vector<TakenFile>& taken);

// Whether two paths name one file: the same device and inode where both exist, the same place
// once made absolute and free of links, "." and ".." where one does not exist yet.
bool same_place(const std::string& path, const std::string& other);

// Another output of the run, by the path it is given (empty: none), and what it is to the run.
struct OtherOutput {
    std::string path;
    std::string what;
};

// What the output at path already is to the run: one of others (by place), or one of taken.
std::optional<std::string> output_taken_as(const std::string& path,
                                           const std::vector<TakenFile>& taken,
                                           const std::vector<OtherOutput>& others);

// Who holds a lock on the file, from /proc/locks: "efr32sim (pid 1234)", or "another process".
std::string lock_holder(const FileId& id);

}  // namespace efr32sim::cli
