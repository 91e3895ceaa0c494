#pragma once
// Conversion of every TIFF file of a directory to indexed colour, written
// under the same name into another directory with its GeoTIFF tags.
#include <string>
#include <vector>

namespace velmora {

class ProgressSink;

struct DirectoryConversion {
    enum class Status { SameDirectory, NoTiffFiles, Done };
    Status status = Status::NoTiffFiles;
    int counted = 0;                  // files handled, failures included
    std::vector<std::string> failed;  // names that could not be loaded or written
};

// Names of the directory's "*.tif" entries (letter case ignored) that are not
// directories, sorted.
std::vector<std::string> ListTiffFiles(const std::string& directory);

// Converts 24-bit files, copies others unchanged. Never writes outside
// `target` and never replaces a file of `source`: the two must be different
// directories, and each output replaces only the entry of its own name.
// `progress` (may be null) shows each file's conversion; a stop request ends
// the run before the next file and leaves no half-converted one.
DirectoryConversion ConvertTiffDirectory(const std::string& source, const std::string& target,
                                         ProgressSink* progress);

} // namespace velmora
