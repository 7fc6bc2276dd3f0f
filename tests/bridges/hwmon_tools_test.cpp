// lm-sensors and fancontrol, unmodified, against `bsp sensors mount`: the chip with the board's
// readings, pwm files that program the fan controller, and fans that follow over real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "bridges/hwmon_fixture.h"

namespace bsp_test {
namespace {

using Clock = std::chrono::steady_clock;

// Polls the attribute until `done` holds for its number or the time is up; the last number.
int64_t WaitFor(const std::string& name, const std::function<bool(int64_t)>& done,
                std::chrono::milliseconds limit, std::vector<int64_t>* seen = nullptr) {
    const Clock::time_point end = Clock::now() + limit;
    int64_t value = -1;
    do {
        const std::string text = HwmonAttribute(name);
        value = text.empty() ? -1 : std::stoll(text);
        if (seen) seen->push_back(value);
        if (done(value)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return value;
}

TEST_F(HwmonTest, SensorsShowsTheChipWithTheBoardsReadings) {
    BSP_NEEDS_PROGRAM("sensors");
    const ToolRun tool = Shell("sensors -j");
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    const ToolRun own = Bsp({"sensors", "-j"});
    ASSERT_EQ(own.exitCode, 0) << own.err;
    const nlohmann::json seen = nlohmann::json::parse(tool.out);
    const nlohmann::json board = nlohmann::json::parse(own.out);
    const std::string chip = "bsp_superio-isa-0290";
    ASSERT_TRUE(seen.contains(chip)) << tool.out;
    size_t compared = 0;
    for (const auto& [feature, values] : board[chip].items()) {
        if (!values.is_object()) continue;
        for (const auto& [sub, value] : values.items()) {
            if (sub.find("_duty") != std::string::npos) continue;  // bsp's own, not hwmon's
            SCOPED_TRACE(feature + " " + sub);
            ASSERT_TRUE(seen[chip].contains(feature) && seen[chip][feature].contains(sub))
                << tool.out;
            EXPECT_NEAR(seen[chip][feature][sub].get<double>(), value.get<double>(), 0.0005);
            ++compared;
        }
    }
    EXPECT_GE(compared, 40u);  // every reading's input, limits and alarm

    const ToolRun text = Shell("sensors");
    EXPECT_TRUE(Has(text.out, chip + "\nAdapter: ISA adapter\n")) << text.out;
    EXPECT_TRUE(Has(text.out, "+42.0°C")) << text.out;
    // Another command on the board while it is mounted: the mount reads what it set.
    ASSERT_EQ(Bsp({"board", "set", "temperature.cpu", "75"}).exitCode, 0);
    EXPECT_EQ(HwmonAttribute("temp1_input"), "75000");
    EXPECT_TRUE(Has(Shell("sensors").out, "+75.0°C"));
}

TEST_F(HwmonTest, PwmFilesProgramTheFanControllerAndTheFanFollows) {
    EXPECT_EQ(HwmonAttribute("pwm1_enable"), "2");  // on the chip's curve
    const auto follows = [this] {
        const nlohmann::json fans = nlohmann::json::parse(Bsp({"fans", "--json"}).out);
        return fans["bsp_superio-isa-0290"]["fan_headers"][0];
    };
    EXPECT_EQ(follows()["follows"], "automatic");
    const int64_t before = std::stoll(HwmonAttribute("fan1_input"));
    ASSERT_EQ(SetHwmonAttribute("pwm1_enable", "1"), 0);
    ASSERT_EQ(SetHwmonAttribute("pwm1", "255"), 0);
    // The CPU fan (2200 rpm at full drive) spins up over about a second, not at once.
    std::vector<int64_t> speeds;
    const int64_t settled = WaitFor(
        "fan1_input", [](int64_t rpm) { return rpm >= 2150; }, std::chrono::seconds(4), &speeds);
    EXPECT_GE(settled, 2150);
    EXPECT_LT(speeds.front(), 2150) << "the fan jumped to its speed";
    EXPECT_GT(speeds.front(), before - 50);
    for (size_t i = 1; i < speeds.size(); ++i) EXPECT_GE(speeds[i], speeds[i - 1] - 2);
    EXPECT_EQ(HwmonAttribute("pwm1"), "255");
    EXPECT_EQ(follows()["follows"], "manual");
    EXPECT_EQ(follows()["duty_percent"], 100);

    ASSERT_EQ(SetHwmonAttribute("pwm2_mode", "0"), 0);
    EXPECT_EQ(HwmonAttribute("pwm2_mode"), "0");
    ASSERT_EQ(SetHwmonAttribute("pwm1_enable", "2"), 0);
    EXPECT_EQ(follows()["follows"], "automatic");

    struct Refusal {
        const char* file;
        const char* value;
        int error;
    };
    const Refusal refusals[] = {
        {"pwm1", "256", EINVAL},      {"pwm1", "-1", EINVAL},     {"pwm1", "fast", EINVAL},
        {"pwm1_enable", "0", EINVAL}, {"pwm1_mode", "2", EINVAL}, {"temp1_input", "1", EACCES},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.file) + " " + r.value);
        EXPECT_EQ(SetHwmonAttribute(r.file, r.value), r.error);
    }
    EXPECT_EQ(HwmonAttribute("pwm1_enable"), "2");
}

// fancontrol with its configuration in an overlay on /etc and its pid file on a tmpfs /run:
// it takes pwm1 over, raises it as the CPU's temperature rises, and the fan's speed follows;
// on SIGTERM it gives the output back to the chip.
TEST_F(HwmonTest, FancontrolRaisesTheFanAsTheTemperatureRises) {
    BSP_NEEDS_PROGRAM("fancontrol");
    ASSERT_EQ(Bsp({"board", "set", "temperature.cpu", "30"}).exitCode, 0);
    const std::filesystem::path upper = MakeDir("etc-upper"), work = MakeDir("etc-work");
    const std::string overlay =
        "lowerdir=/etc,upperdir=" + upper.string() + ",workdir=" + work.string();
    ASSERT_EQ(::mount("overlay", "/etc", "overlay", 0, overlay.c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
    std::ofstream("/etc/fancontrol") << "INTERVAL=1\n"
                                        "DEVPATH=hwmon0=class/bsp-devices/bsp_superio.656\n"
                                        "DEVNAME=hwmon0=bsp_superio\n"
                                        "FCTEMPS=hwmon0/pwm1=hwmon0/temp1_input\n"
                                        "FCFANS=hwmon0/pwm1=hwmon0/fan1_input\n"
                                        "MINTEMP=hwmon0/pwm1=40\n"
                                        "MAXTEMP=hwmon0/pwm1=80\n"
                                        "MINSTART=hwmon0/pwm1=100\n"
                                        "MINSTOP=hwmon0/pwm1=80\n"
                                        "MINPWM=hwmon0/pwm1=60\n";
    const std::string log = (Scratch() / "fancontrol.log").string();
    const pid_t fancontrol = ::fork();
    if (fancontrol == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl("/usr/sbin/fancontrol", "fancontrol", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Below its lowest temperature: the lowest duty, which the fan runs at (517 rpm).
    EXPECT_EQ(WaitFor(
                  "pwm1", [](int64_t pwm) { return pwm == 60; }, std::chrono::seconds(4)),
              60)
        << Slurp(log);
    EXPECT_EQ(HwmonAttribute("pwm1_enable"), "1");
    const int64_t slow = WaitFor(
        "fan1_input", [](int64_t rpm) { return std::abs(rpm - 517) < 30; },
        std::chrono::seconds(3));
    EXPECT_NEAR(slow, 517, 30);

    // 75 degrees: (75 - 40) * (255 - 80) / (80 - 40) + 80 = 233, and 2200 * 233 / 255 rpm.
    ASSERT_EQ(Bsp({"board", "set", "temperature.cpu", "75"}).exitCode, 0);
    EXPECT_EQ(WaitFor(
                  "pwm1", [](int64_t pwm) { return pwm == 233; }, std::chrono::seconds(4)),
              233)
        << Slurp(log);
    EXPECT_NEAR(WaitFor(
                    "fan1_input", [](int64_t rpm) { return std::abs(rpm - 2010) < 30; },
                    std::chrono::seconds(3)),
                2010, 30);

    ::kill(fancontrol, SIGTERM);
    int status = 0;
    ::waitpid(fancontrol, &status, 0);
    EXPECT_EQ(HwmonAttribute("pwm1_enable"), "2") << Slurp(log);
}

TEST_F(HwmonTest, ASecondSensorsMountOfTheBoardIsRefused) {
    const ToolRun refused = Bsp({"sensors", "mount", MakeDir("second").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Has(refused.err, "is already mounted by process " + std::to_string(mount_.pid) +
                                     " (bsp hwmon mount)"))
        << refused.err;
}

}  // namespace
}  // namespace bsp_test
