/*
 * Maps setting names to functions that turn device state into text and text back into device
 * state. One static table holds the settings; most rows use templates whose argument picks the
 * register, fan, pad or switch, so plain function pointers are enough. A setter parses its text
 * first and touches a device only when that succeeds, otherwise it leaves a message. Three fault
 * switches are kept in a board part defined here, which pushes them into the devices after each
 * change and after a load.
 */
#include "board/profile/world_settings.h"

#include <charconv>
#include <cstdint>

#include "board/firmware/platform_firmware.h"
#include "board/profile/board.h"
#include "board/profile/oc_mailbox_part.h"
#include "board/profile/pch_gpio_part.h"
#include "board/profile/sensor_readings.h"
#include "board/profile/smbus_part.h"
#include "board/profile/super_io_part.h"

namespace board {
namespace {

using contracts::fan::kOutputs;

// The whole text must be one decimal number: from_chars skips no blanks and takes no plus sign,
// and `ptr` has to reach the end, so "", " 12", "+12" and "12x" all fail. A number too large for a
// long is reported through `ec`. On failure `*out` keeps its old value.
bool ParseInt(const std::string& text, long min, long max, long* out, std::string& error) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < min || value > max) {
        error = "'" + text + "' is not a number from " + std::to_string(min) + " to " +
                std::to_string(max);
        return false;
    }
    *out = value;
    return true;
}

// A value given in words, as its index in `words`.
bool ParseWord(const std::string& text, const std::vector<const char*>& words, size_t* out,
               std::string& error) {
    // The match is exact, including case. Callers turn the index into a flag or an enum value, so
    // the order of `words` carries meaning.
    for (size_t i = 0; i < words.size(); ++i) {
        if (text == words[i]) {
            *out = i;
            return true;
        }
    }
    error = "'" + text + "' is not one of:";
    for (const char* w : words) error += std::string(" ") + w;
    return false;
}

SensorReadings& Readings(Board& b) { return *SensorReadings::Of(b); }

// Temperatures in whole degrees Celsius at their monitor register.
template <uint8_t Reg>
std::string GetTemperature(Board& b) {
    return std::to_string(Readings(b).Temperature(Reg));
}
template <uint8_t Reg>
bool SetTemperature(Board& b, const std::string& v, std::string& error) {
    long celsius = 0;
    // These are the limits of a signed 8-bit value: 127 is taken, 128 is refused.
    if (!ParseInt(v, -128, 127, &celsius, error)) return false;
    Readings(b).SetTemperature(Reg, static_cast<int>(celsius));
    return true;
}

// Fans by their rated speed (rpm at full drive); 0 is a header without a fan. The speed now
// follows from the drive the fan controller gives it.
template <unsigned Fan>
std::string GetFan(Board& b) {
    const FanModel& fans = Readings(b).Fans();
    // This text is for reading and cannot be fed back: a fan rated at 1500 and turning at 900
    // gives "1500 (now 900)", which SetFan refuses because ParseInt allows nothing after the
    // digits.
    return std::to_string(fans.RatedRpm(Fan)) + " (now " + std::to_string(fans.Rpm(Fan)) + ")";
}
template <unsigned Fan>
bool SetFan(Board& b, const std::string& v, std::string& error) {
    long rpm = 0;
    if (!ParseInt(v, 0, 0xFFFF, &rpm, error)) return false;
    Readings(b).Fans().SetRatedRpm(Fan, static_cast<uint32_t>(rpm));
    return true;
}

// Voltages as the raw count the monitor converts at its pin.
template <uint8_t Reg>
std::string GetCounts(Board& b) {
    return std::to_string(Readings(b).Counts(Reg));
}
template <uint8_t Reg>
bool SetCounts(Board& b, const std::string& v, std::string& error) {
    long counts = 0;
    // The upper limit keeps the cast to uint8_t below from dropping bits: 256 is refused here
    // instead of becoming 0.
    if (!ParseInt(v, 0, 255, &counts, error)) return false;
    Readings(b).SetCounts(Reg, static_cast<uint8_t>(counts));
    return true;
}

// The level the board's circuit puts on a chipset pad the software senses.
template <uint32_t PadId>
std::string GetPad(Board& b) {
    return PchGpioPart::Of(b)->Pads().ExternalLevel(pch::Pad::FromId(PadId)) ? "high" : "low";
}
template <uint32_t PadId>
bool SetPad(Board& b, const std::string& v, std::string& error) {
    size_t level = 0;
    if (!ParseWord(v, {"low", "high"}, &level, error)) return false;
    PchGpioPart::Of(b)->Pads().SetExternalLevel(pch::Pad::FromId(PadId), level == 1);
    return true;
}

// Index 0 means present here, whereas in the low/high and off/on lists index 1 is the true one;
// SetSuperIo therefore compares with 0.
const std::vector<const char*> kPresence = {"present", "absent"};

std::string GetSuperIo(Board& b) { return SuperIoPart::Of(b)->Present() ? "present" : "absent"; }
bool SetSuperIo(Board& b, const std::string& v, std::string& error) {
    size_t word = 0;
    if (!ParseWord(v, kPresence, &word, error)) return false;
    // Goes through the part and not the chip alone, so that the hardware monitor appears or
    // disappears with it.
    SuperIoPart::PartOf(b)->SetPresent(word == 0);
    return true;
}

// The position of each word is its SmbusFault value, cast in both directions below, so a new
// enumerator needs its word at the same position. The setting's help text in the table repeats
// these words and has to be kept in step.
const std::vector<const char*> kSmbusFaults = {"none",       "nack",        "bus-error",  "failed",
                                               "never-done", "in-use-held", "block-count"};
std::string GetSmbusFault(Board& b) {
    return kSmbusFaults.at(static_cast<size_t>(SmbusPart::Of(b)->Controller().Fault()));
}
bool SetSmbusFault(Board& b, const std::string& v, std::string& error) {
    size_t word = 0;
    if (!ParseWord(v, kSmbusFaults, &word, error)) return false;
    SmbusPart::Of(b)->Controller().SetFault(static_cast<SmbusFault>(word));
    return true;
}

// Switches without a device state of their own: kept by this part.
struct FaultSwitches {
    bool lockHeld = false;
    bool ocBusyBefore = false;
    bool ocBusyForever = false;
};

class FaultSwitchesPart : public BoardPart {
  public:
    static constexpr const char* kPartName = "fault-switches";
    explicit FaultSwitchesPart(Board& board) : board_(board) {}
    FaultSwitches& Switches() { return switches_; }
    // Brings the devices in line with the stored switches; a device the board does not have is
    // skipped. It can be called again at no cost, because the lock party is told only of a real
    // change. With `lockHeld` off, only a party in kHoldForever is sent to idle, so flipping a
    // mailbox switch does not disturb a party in some other mode.
    void Apply() {
        if (PlatformFirmware* fw = PlatformFirmware::Of(board_)) {
            GlobalLockParty& party = fw->LockParty();
            if (switches_.lockHeld && party.GetMode() != GlobalLockParty::Mode::kHoldForever) {
                party.HoldForever();
            } else if (!switches_.lockHeld &&
                       party.GetMode() == GlobalLockParty::Mode::kHoldForever) {
                party.Idle();
            }
        }
        if (OcMailbox* mailbox = OcMailboxPart::Of(board_)) {
            // Unlike the lock, both mailbox flags are overwritten on each call, so a value set
            // there by other means lasts only until the next Apply.
            mailbox->Faults().busyBeforeCommand = switches_.ocBusyBefore;
            mailbox->Faults().busyForever = switches_.ocBusyForever;
        }
    }
    std::vector<uint8_t> Save() const {
        return {static_cast<uint8_t>(switches_.lockHeld),
                static_cast<uint8_t>(switches_.ocBusyBefore),
                static_cast<uint8_t>(switches_.ocBusyForever)};
    }
    std::string Load(const std::vector<uint8_t>& blob) {
        if (blob.size() != 3) return "the fault switches are not 3 bytes";
        // The initializer fills the struct by position, so the order of the fields in
        // FaultSwitches, the bytes in Save and this line must change together. Nonzero bytes count
        // as on: 1, 0, 2 gives `lockHeld` and `ocBusyForever`.
        switches_ = {blob[0] != 0, blob[1] != 0, blob[2] != 0};
        // Loading changes only the stored flags; without this call the devices would keep acting
        // on the earlier ones.
        Apply();
        return "";
    }

  private:
    Board& board_;
    FaultSwitches switches_;
};

void AddFaultSwitches(Board& board) {
    FaultSwitchesPart& part = board.Add<FaultSwitchesPart>(FaultSwitchesPart::kPartName, board);
    // Both callbacks hold a reference to the part, so it must stay at the same address for as long
    // as the board state may call them.
    board.GetState().Add(
        FaultSwitchesPart::kPartName, [&part] { return part.Save(); },
        [&part](const std::vector<uint8_t>& blob) { return part.Load(blob); });
}

// After every device the switches reach.
BSP_BOARD_PART(FaultSwitchesPart::kPartName, 90, AddFaultSwitches);

FaultSwitchesPart& Switches(Board& b) {
    return *b.Get<FaultSwitchesPart>(FaultSwitchesPart::kPartName);
}

template <bool FaultSwitches::*Field>
std::string GetSwitch(Board& b) {
    return Switches(b).Switches().*Field ? "on" : "off";
}
template <bool FaultSwitches::*Field>
bool SetSwitch(Board& b, const std::string& v, std::string& error) {
    size_t word = 0;
    if (!ParseWord(v, {"off", "on"}, &word, error)) return false;
    // The flag is stored first because Apply reads all three from the part; storing alone would
    // show in GetSwitch but not reach the device.
    Switches(b).Switches().*Field = word == 1;
    Switches(b).Apply();
    return true;
}

}  // namespace

// The table is built on the first call and then lives until the program ends, so references and
// pointers to its rows stay valid. Register, fan and pad numbers are template arguments and must
// be compile-time constants. Fan numbers 1 to 4 match the `kOutputs` indexes of the sense pads, so
// a fan and its pad have to be renumbered together.
const std::vector<WorldSetting>& WorldSettings() {
    static const std::vector<WorldSetting> kTable = {
        {"temperature.cpu", "CPU temperature, degrees Celsius",
         &GetTemperature<HardwareMonitor::kCpuTemperature>,
         &SetTemperature<HardwareMonitor::kCpuTemperature>},
        {"temperature.package", "CPU package temperature, degrees Celsius",
         &GetTemperature<HardwareMonitor::kPackageTemperature>,
         &SetTemperature<HardwareMonitor::kPackageTemperature>},
        {"temperature.board", "motherboard temperature, degrees Celsius",
         &GetTemperature<HardwareMonitor::kBoardTemperature>,
         &SetTemperature<HardwareMonitor::kBoardTemperature>},
        {"fan.cpu", "CPU fan's rated speed at full drive, rpm (0: no fan); shows the speed now",
         &GetFan<0>, &SetFan<0>},
        {"fan.chassis1", "chassis fan 1's rated speed, rpm", &GetFan<1>, &SetFan<1>},
        {"fan.chassis2", "chassis fan 2's rated speed, rpm", &GetFan<2>, &SetFan<2>},
        {"fan.chassis3", "chassis fan 3's rated speed, rpm", &GetFan<3>, &SetFan<3>},
        {"fan.pump", "AIO pump's rated speed, rpm", &GetFan<4>, &SetFan<4>},
        {"voltage.core", "CPU core voltage, monitor counts (8 mV at the pin)", &GetCounts<0x00>,
         &SetCounts<0x00>},
        {"voltage.12v", "+12V rail, monitor counts (8 mV at the pin)", &GetCounts<0x04>,
         &SetCounts<0x04>},
        {"voltage.5v", "+5V rail, monitor counts (8 mV at the pin)", &GetCounts<0x01>,
         &SetCounts<0x01>},
        {"voltage.3v3", "+3.3V rail, monitor counts (16 mV)", &GetCounts<0x03>, &SetCounts<0x03>},
        {"voltage.dram", "DRAM voltage, monitor counts (16 mV)", &GetCounts<0x0A>,
         &SetCounts<0x0A>},
        {"pin.chassis1-sense", "chassis fan 1 mode-sense pad: high (four-pin PWM fan) or low (DC)",
         &GetPad<kOutputs[1].sensePad>, &SetPad<kOutputs[1].sensePad>},
        {"pin.chassis2-sense", "chassis fan 2 mode-sense pad: high or low",
         &GetPad<kOutputs[2].sensePad>, &SetPad<kOutputs[2].sensePad>},
        {"pin.chassis3-sense", "chassis fan 3 mode-sense pad: high or low",
         &GetPad<kOutputs[3].sensePad>, &SetPad<kOutputs[3].sensePad>},
        {"pin.pump-sense", "AIO pump mode-sense pad: high or low", &GetPad<kOutputs[4].sensePad>,
         &SetPad<kOutputs[4].sensePad>},
        {"fault.super-io", "Super I/O chip and hardware monitor: present or absent", &GetSuperIo,
         &SetSuperIo},
        {"fault.smbus",
         "SMBus answers: none, nack, bus-error, failed, never-done, in-use-held, "
         "block-count",
         &GetSmbusFault, &SetSmbusFault},
        {"fault.global-lock", "firmware holds the ACPI global lock for ever: on or off",
         &GetSwitch<&FaultSwitches::lockHeld>, &SetSwitch<&FaultSwitches::lockHeld>},
        {"fault.oc-mailbox-busy", "overclocking mailbox busy before every command: on or off",
         &GetSwitch<&FaultSwitches::ocBusyBefore>, &SetSwitch<&FaultSwitches::ocBusyBefore>},
        {"fault.oc-mailbox-stuck", "overclocking mailbox never finishes a command: on or off",
         &GetSwitch<&FaultSwitches::ocBusyForever>, &SetSwitch<&FaultSwitches::ocBusyForever>},
    };
    return kTable;
}

// Compares the text of the names, case included, and returns null for an unknown name. The row
// belongs to the table, so the caller must not free it.
const WorldSetting* FindWorldSetting(const std::string& name) {
    for (const WorldSetting& s : WorldSettings()) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

}  // namespace board
