#include "tools/bsp/efivarfs/variable_filesystem.h"

#include <fcntl.h>
#include <linux/fs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bsp::efivarfs {

std::optional<core::VariableRef> VariableFilesystem::Parse(const char* path,
                                                           std::string& key) const {
    if (path[0] != '/' || std::strchr(path + 1, '/') != nullptr) return std::nullopt;
    std::optional<core::VariableRef> variable = core::ParseVariableFileName(path + 1);
    if (!variable) return std::nullopt;
    key = core::VariableFileName(variable->guid, variable->name);
    if (key.empty()) return std::nullopt;
    return variable;
}

bool VariableFilesystem::Immutable(const core::VariableRef& variable,
                                   const std::string& key) const {
    const auto changed = immutable_.find(key);
    return changed != immutable_.end() ? changed->second : !core::WritableByDefault(variable);
}

int VariableFilesystem::WithBoard(const std::function<int(core::HeldBoard::Access&)>& work) {
    int result = 0;
    std::string error;
    if (!board_.Use([&](core::HeldBoard::Access& access) { result = work(access); }, error)) {
        warn_(error);
        return EBUSY;
    }
    return result;
}

int VariableFilesystem::Content(const core::VariableRef& variable, std::vector<uint8_t>& content) {
    return WithBoard([&](core::HeldBoard::Access& access) {
        const core::VariableValue value = core::GetVariable(
            access.Variables(), core::VariableName{variable.name, variable.guid, ""});
        if (value.status != EFI_SUCCESS) return core::ErrnoOfStatus(value.status);
        content = core::VariableFileContent(value.attributes, value.data);
        return 0;
    });
}

int VariableFilesystem::Exists(const core::VariableRef& variable, const std::string& key) {
    if (created_.count(key) != 0) return 0;
    std::vector<uint8_t> content;
    return Content(variable, content);
}

void VariableFilesystem::Forget(const std::string& key) {
    immutable_.erase(key);
    created_.erase(key);
}

int VariableFilesystem::Stat(const char* path, FileStat& stat) {
    if (std::strcmp(path, "/") == 0) {
        stat = {true, 0};
        return 0;
    }
    std::string key;
    const std::optional<core::VariableRef> variable = Parse(path, key);
    if (!variable) return -ENOENT;
    stat = {false, 0};
    if (created_.count(key) != 0) return 0;
    std::vector<uint8_t> content;
    if (const int error = Content(*variable, content)) return -error;
    stat.size = content.size();
    return 0;
}

int VariableFilesystem::List(std::vector<std::string>& names) {
    const int error = WithBoard([&](core::HeldBoard::Access& access) {
        const core::VariableListing listing = core::ListVariables(access.Variables());
        for (const core::VariableRef& v : listing.variables) {
            std::string name = core::VariableFileName(v.guid, v.name);
            if (!name.empty()) names.push_back(std::move(name));
        }
        return listing.end == EFI_NOT_FOUND ? 0 : EIO;
    });
    if (error != 0) return -error;
    for (const std::string& key : created_) {
        if (std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
    }
    return 0;
}

int VariableFilesystem::Open(const char* path, int flags, uint64_t& handle) {
    std::string key;
    const std::optional<core::VariableRef> variable = Parse(path, key);
    if (!variable) return -ENOENT;
    if (const int error = Exists(*variable, key)) return -error;
    OpenFile file;
    file.variable = *variable;
    file.key = key;
    file.writable = (flags & O_ACCMODE) != O_RDONLY;
    file.append = (flags & O_APPEND) != 0;
    if (file.writable && Immutable(*variable, key)) return -EPERM;
    handle = nextHandle_++;
    open_.emplace(handle, std::move(file));
    return 0;
}

int VariableFilesystem::Create(const char* path, int flags, uint64_t& handle) {
    std::string key;
    const std::optional<core::VariableRef> variable = Parse(path, key);
    if (!variable) return -EINVAL;  // not Name-GUID, as efivarfs answers a create
    OpenFile file;
    file.variable = *variable;
    file.key = key;
    file.writable = true;
    file.created = true;
    file.append = (flags & O_APPEND) != 0;
    created_.insert(key);
    handle = nextHandle_++;
    open_.emplace(handle, std::move(file));
    return 0;
}

int VariableFilesystem::Read(uint64_t handle, off_t offset, size_t size,
                             std::vector<uint8_t>& out) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return -EBADF;
    OpenFile& file = it->second;
    if (offset == 0 || !file.content) {
        std::vector<uint8_t> content;
        if (created_.count(file.key) == 0) {
            if (const int error = Content(file.variable, content)) return -error;
        }
        file.content = std::move(content);
    }
    const std::vector<uint8_t>& content = *file.content;
    const size_t from = std::min(static_cast<size_t>(offset), content.size());
    const size_t count = std::min(size, content.size() - from);
    out.assign(content.begin() + static_cast<ptrdiff_t>(from),
               content.begin() + static_cast<ptrdiff_t>(from + count));
    return static_cast<int>(count);
}

int VariableFilesystem::Write(uint64_t handle, off_t offset, std::span<const uint8_t> bytes) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return -EBADF;
    OpenFile& file = it->second;
    if (!file.writable) return -EBADF;
    if (!file.created && Immutable(file.variable, file.key)) return -EPERM;
    if (bytes.size() >= kLargestWrite) return -ENOSPC;
    const std::optional<core::VariableFileWrite> write = core::ParseVariableFileWrite(file.variable, bytes);
    if (!write) return -EINVAL;
    // Tools append at the end of the file with O_APPEND; any other offset would ask efivarfs
    // for a part of a variable, which it has no way to write.
    if (offset != 0 && !(file.append && write->Appends())) return -EINVAL;
    const int error = WithBoard([&](core::HeldBoard::Access& access) {
        const int result = core::WriteVariableFile(access.Variables(), file.variable, *write);
        std::string saveError;
        if (!access.Save(saveError)) {
            warn_("the write to " + file.key + " was not saved: " + saveError);
            return EIO;
        }
        return result;
    });
    if (error != 0) return -error;
    if (!write->Appends() && write->data.empty()) {
        Forget(file.key);  // the attributes alone deleted it
    } else {
        created_.erase(file.key);
    }
    file.content.reset();
    return static_cast<int>(bytes.size());
}

void VariableFilesystem::Release(uint64_t handle) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return;
    // A file created and never written goes, as no variable stands behind it.
    if (it->second.created) created_.erase(it->second.key);
    open_.erase(it);
}

int VariableFilesystem::Unlink(const char* path) {
    std::string key;
    const std::optional<core::VariableRef> variable = Parse(path, key);
    if (!variable) return -ENOENT;
    if (const int error = Exists(*variable, key)) return -error;
    if (Immutable(*variable, key)) return -EPERM;
    if (created_.erase(key) != 0) return 0;
    const int error = WithBoard([&](core::HeldBoard::Access& access) {
        const EFI_STATUS status =
            access.Variables().Client().SetVariable(variable->name, variable->guid, 0, {});
        std::string saveError;
        if (!access.Save(saveError)) {
            warn_("the deletion of " + key + " was not saved: " + saveError);
            return EIO;
        }
        return status == EFI_SUCCESS ? 0 : EINVAL;  // efivarfs answers any refusal so
    });
    if (error != 0) return -error;
    Forget(key);
    return 0;
}

int VariableFilesystem::Truncate(const char* path) {
    std::string key;
    const std::optional<core::VariableRef> variable = Parse(path, key);
    if (!variable) return -ENOENT;
    if (const int error = Exists(*variable, key)) return -error;
    return Immutable(*variable, key) ? -EPERM : 0;
}

int VariableFilesystem::GetFlags(const char* path, unsigned& flags) {
    std::string key;
    const std::optional<core::VariableRef> variable = Parse(path, key);
    if (!variable) return -ENOENT;
    if (const int error = Exists(*variable, key)) return -error;
    flags = Immutable(*variable, key) ? FS_IMMUTABLE_FL : 0;
    return 0;
}

int VariableFilesystem::SetFlags(const char* path, unsigned flags) {
    std::string key;
    const std::optional<core::VariableRef> variable = Parse(path, key);
    if (!variable) return -ENOENT;
    if (const int error = Exists(*variable, key)) return -error;
    if ((flags & ~static_cast<unsigned>(FS_IMMUTABLE_FL)) != 0) return -EOPNOTSUPP;
    immutable_[key] = (flags & FS_IMMUTABLE_FL) != 0;
    return 0;
}

}  // namespace bsp::efivarfs
