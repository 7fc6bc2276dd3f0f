#pragma once
// bsp sensors mount: the board's Super I/O hardware monitor as a hwmon sysfs directory, for
// lm-sensors and fancontrol (place it, or a link to it, as /sys/class/hwmon/hwmonN). Runs in
// the foreground until unmounted or interrupted; one such mount per board.
#include <filesystem>
#include <functional>
#include <string>

namespace bsp::hwmon {

struct MountRequest {
    std::string boardOption;
    std::filesystem::path dir;
    std::string device;  // the target of DIR/device; empty: no such link
};

struct MountMessages {
    std::function<void(const std::string&)> note;
    std::function<void(const std::string&)> warn;
};

// False with `error` when the board's sensors cannot be read, the board is mounted already,
// or the directory cannot be mounted; true once it was served and unmounted again.
bool MountSensors(const MountRequest& request, const MountMessages& messages, std::string& error);

}  // namespace bsp::hwmon
