#pragma once
// Archives read back by tools other than our writer: unzip's own check, zipinfo, and Python's zipfile for a listing
// of every entry's header fields and contents.
#include "support/db_test_support.hpp"
#include "support/temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace larkspurnote::testing {

// The archive in a file of its own for the tools, removed with the object.
class ArchiveFile {
public:
    explicit ArchiveFile(const std::string& bytes) { std::ofstream(file(), std::ios::binary) << bytes; }
    std::filesystem::path file() const { return dir_ / "archive.zip"; }

    // `unzip -t`: every entry decompresses and matches its CRC.
    CommandResult unzip_test() const { return run_command("unzip -t '" + file().string() + "'"); }
    CommandResult zipinfo_verbose() const { return run_command("zipinfo -v '" + file().string() + "'"); }

    // One object per entry, in archive order: name, create_system, create_version, extract_version, mode (the
    // upper half of the external attributes, octal text), date_time, compress_type, extra (hex), size, sha256 and,
    // for small UTF-8 contents, text.
    nlohmann::json entries() const {
        const auto script = dir_ / "list.py";
        std::ofstream(script) << R"(import hashlib, json, sys, zipfile
out = []
with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        data = archive.read(info)
        item = {"name": info.filename, "create_system": info.create_system, "create_version": info.create_version,
                "extract_version": info.extract_version, "mode": oct(info.external_attr >> 16),
                "date_time": list(info.date_time), "compress_type": info.compress_type, "extra": info.extra.hex(),
                "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
        if len(data) <= 4096:
            try:
                item["text"] = data.decode("utf-8")
            except UnicodeDecodeError:
                pass
        out.append(item)
print(json.dumps(out))
)";
        const auto result = run_command("python3 '" + script.string() + "' '" + file().string() + "'");
        if (result.status != 0) throw std::runtime_error("zipfile could not read the archive: " + result.output);
        return nlohmann::json::parse(result.output);
    }

private:
    TempDir dir_;
};

// Entry names in archive order.
inline std::vector<std::string> entry_names(const nlohmann::json& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.at("name"));
    return names;
}

}  // namespace larkspurnote::testing
