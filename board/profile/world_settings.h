#pragma once
// The simulated world a person can read and change from outside the deliverables: readings
// (temperatures, fan speeds, voltages), levels on the pins the board's circuits drive, and
// the fault switches of the devices. Each setting has a name, a value in words or numbers and
// a line of help. Settings of devices that keep their own state persist with them; the fault
// switches without a home of their own persist in the "fault-switches" part.
#include <string>
#include <vector>

namespace board {

class Board;

struct WorldSetting {
    const char* name;
    const char* help;  // what it is, its unit or the words it takes
    std::string (*get)(Board& board);
    // False with a message in `error` when the value is not one the setting takes.
    bool (*set)(Board& board, const std::string& value, std::string& error);
};

const std::vector<WorldSetting>& WorldSettings();
const WorldSetting* FindWorldSetting(const std::string& name);

}  // namespace board
