// The units the tool shows item values in, against the numbers the item descriptions and
// their documentation give: each case is an item's own words (minimum, step, count) and a
// raw value with the text it must read as, and the text typed for it that must give it back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/core/items/item_catalogue.h"
#include "tools/core/items/item_units.h"

namespace {

using bsp::core::Encoding;
using bsp::core::Scale;

Scale Of(Encoding e, uint32_t minimumField, int32_t step, uint32_t count,
         std::vector<std::optional<std::string>> names = {}) {
    Scale s;
    s.encoding = e;
    s.minimum = bsp::core::MinimumNumber(minimumField);
    s.step = step;
    s.count = count;
    s.names = std::move(names);
    return s;
}

struct Case {
    const char* what;
    Scale scale;
    uint32_t raw;
    const char* shown;
    const char* typed;  // a typed form that stands for the same raw value
};

TEST(ItemUnits, RawValuesReadInTheirUnitsAndTypedValuesGiveThemBack) {
    const std::vector<std::optional<std::string>> nx = {"Auto", "Manual", std::nullopt, "Profile",
                                                        std::nullopt, "Memory EPP"};
    const Case cases[] = {
        // Ratios: minimum + value x step.
        {"CPU Cache Ratio 28", Of(Encoding::kRatioIndex, 8, 1, 76), 20, "28x", "28x"},
        {"CPU Cache Ratio, the x sign", Of(Encoding::kRatioIndex, 8, 1, 76), 22, "30x", "30\xC3\x97"},
        {"graphics ratio - 1", Of(Encoding::kRatioIndex, 0x02000001, 1, 60), 25, "26x", "26X"},
        // BCLK: 40 000 to 538 000 kHz in 10 kHz steps, default index 6000 = 100 000 kHz.
        {"BCLK default", Of(Encoding::kKilohertzIndex, 0xFF009C40, 10, 49801), 6000, "100.00 MHz", "100MHz"},
        {"BCLK top", Of(Encoding::kKilohertzIndex, 0xFF009C40, 10, 49801), 49800, "538.00 MHz", "538000 kHz"},
        // Internal voltages: offset -50 mV is index 949, target 1200 mV index 950, 0 is none.
        {"offset -50 mV", Of(Encoding::kOffsetIndex, 0x00FFFC19, 1, 1999), 949, "-50 mV", "-50mV"},
        {"offset 0 mV", Of(Encoding::kOffsetIndex, 0x00FFFC19, 1, 1999), 999, "0 mV", "0V"},
        {"offset +999 mV", Of(Encoding::kOffsetIndex, 0x00FFFC19, 1, 1999), 1998, "+999 mV", "+0.999V"},
        {"system agent offset as mV", Of(Encoding::kOffsetIndex, 0, 1, 1000), 5, "+5 mV", "5 mV"},
        {"target 1200 mV", Of(Encoding::kTargetIndex, 250, 1, 1671), 950, "1.200 V", "1.2V"},
        {"no target", Of(Encoding::kTargetIndex, 250, 1, 1671), 0, "none", "none"},
        {"system agent target base", Of(Encoding::kTargetIndex, 700, 1, 701), 1, "0.701 V", "701mV"},
        // VRM rails: override mode 600..1700 mV in 5 mV steps; offset mode 127 = no offset.
        {"VRM override low", Of(Encoding::kVoltageIndex, 600, 5, 221), 0, "0.600 V", "600mV"},
        {"VRM override high", Of(Encoding::kVoltageIndex, 600, 5, 221), 220, "1.700 V", "1.7 V"},
        {"VRM offset none", Of(Encoding::kVoltageIndex, 0x00FFFD85, 5, 255), 127, "0 mV", "0mV"},
        {"VRM offset below", Of(Encoding::kVoltageIndex, 0x00FFFD85, 5, 255), 120, "-35 mV", "-35mV"},
        {"VRM offset above", Of(Encoding::kVoltageIndex, 0x00FFFD85, 5, 255), 140, "+65 mV", "65mV"},
        // Board rails in 10 uV: the defaults DRAM 40, CPU input 30, PLL 25; the PCH rails named
        // after their minimum.
        {"DRAM Voltage default", Of(Encoding::kTenMicrovoltIndex, 0xFE0186A0, 0x1F4, 161), 40, "1.200 V", "1.2V"},
        {"DRAM Voltage 45", Of(Encoding::kTenMicrovoltIndex, 0xFE0186A0, 0x1F4, 161), 45, "1.225 V", "1225mV"},
        {"CPU Input Voltage default", Of(Encoding::kTenMicrovoltIndex, 0xFE0249F0, 0x3E8, 61), 30, "1.800 V", "1.8V"},
        {"PLL Termination default", Of(Encoding::kTenMicrovoltIndex, 0xFE013880, 0x3E8, 101), 25, "1.050 V", "1.05V"},
        {"PCH 1.05V Primary", Of(Encoding::kTenMicrovoltIndex, 0xFE019A28, 0x2710, 2), 0, "1.050 V", "1050mV"},
        {"CPU 1.8V Small Rail raised", Of(Encoding::kTenMicrovoltIndex, 0xFE02BF20, 0x2710, 2), 1, "1.900 V", "1.9V"},
        // Monitored readings: the value itself, tenths of a degree, rpm, mV.
        {"temperature 0xE7", Of(Encoding::kTenthCelsiusReading, 350, 1, 701), static_cast<uint32_t>(-250), "-25.0 °C", "-25C"},
        {"temperature 0x4B", Of(Encoding::kTenthCelsiusReading, 350, 1, 701), 750, "75.0 °C", "75 °C"},
        {"fan 165 rpm", Of(Encoding::kRpmReading, 200, 1, 7001), 165, "165 rpm", "165rpm"},
        {"+12V at 125 counts", Of(Encoding::kMillivoltReading, 10800, 1, 2401), 12000, "12.000 V", "12V"},
        {"CPU Core Voltage at 150 counts", Of(Encoding::kMillivoltReading, 0, 1, 1701), 1332, "1.332 V", "1332mV"},
        // Options by name, typed in any case; an option without a name reads as its number.
        {"NX Overclocking Profile", Of(Encoding::kOptions, 0, 0, 6, nx), 3, "Profile", "profile"},
        {"NX Overclocking Memory EPP", Of(Encoding::kOptions, 0, 0, 6, nx), 5, "Memory EPP", "memory epp"},
        {"NX Overclocking unnamed", Of(Encoding::kOptions, 0, 0, 6, nx), 2, "2", "2"},
        {"plain", Of(Encoding::kPlain, 0, 0, 0), 0x40, "64", "0x40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bsp::core::ValueOf(c.scale, c.raw)->text, c.shown);
        const std::optional<bsp::core::TypedValue> typed = bsp::core::ParseTypedValue(c.typed);
        ASSERT_TRUE(typed);
        std::string error;
        EXPECT_EQ(bsp::core::RawValueOf(c.scale, *typed, error), std::optional<int64_t>(static_cast<int32_t>(c.raw)))
            << error;
        // What is shown can be typed back: profiles keep the shown text.
        const std::optional<bsp::core::TypedValue> shown = bsp::core::ParseTypedValue(c.shown);
        ASSERT_TRUE(shown);
        EXPECT_EQ(bsp::core::RawValueOf(c.scale, *shown, error), std::optional<int64_t>(static_cast<int32_t>(c.raw)))
            << error;
    }
}

TEST(ItemUnits, RangesReadInUnitsBesideTheirRawValues) {
    const std::pair<Scale, const char*> cases[] = {
        {Of(Encoding::kRatioIndex, 8, 1, 73), "8x..80x (raw 0..72)"},
        {Of(Encoding::kTenMicrovoltIndex, 0xFE0186A0, 0x1F4, 161), "1.000 V..1.800 V, step 5 mV (raw 0..160)"},
        {Of(Encoding::kOffsetIndex, 0x00FFFC19, 1, 1999), "-999 mV..+999 mV (raw 0..1998)"},
        {Of(Encoding::kTargetIndex, 250, 1, 1671), "none, 0.251 V..1.920 V (raw 0..1670)"},
        {Of(Encoding::kKilohertzIndex, 0xFF009C40, 10, 49801), "40.00 MHz..538.00 MHz, step 0.01 MHz (raw 0..49800)"},
        {Of(Encoding::kOptions, 0, 0, 2, {"Disabled", "Auto"}), "0=Disabled, 1=Auto"},
        {Of(Encoding::kPlain, 0, 1, 2), "0..1"},
        {Of(Encoding::kPlain, 0, 0, 0), "-"},
    };
    for (const auto& [scale, text] : cases) EXPECT_EQ(bsp::core::RangeOf(scale, std::nullopt).text, text);
    EXPECT_EQ(bsp::core::RangeOf(Of(Encoding::kTenthCelsiusReading, 350, 1, 701), std::pair(350, 1050)).text,
              "35.0 °C..105.0 °C");
}

TEST(ItemUnits, ValuesThatStandForNoRawValueAreRefusedWithTheReason) {
    struct Refused {
        Scale scale;
        const char* typed;
        const char* reason;
    };
    const Refused cases[] = {
        {Of(Encoding::kTenMicrovoltIndex, 0xFE0186A0, 0x1F4, 161), "1.2525V",
         "lies between two of the item's steps: the nearest are 1.250 V and 1.255 V"},
        {Of(Encoding::kRatioIndex, 8, 1, 76), "30mV", "has a unit this item does not take: it takes a ratio"},
        {Of(Encoding::kRatioIndex, 8, 1, 76), "28.5x", "is finer than the item can be set"},
        {Of(Encoding::kOptions, 0, 0, 2, {"Disabled", "Auto"}), "Foo", "is not one of its options (Disabled, Auto)"},
        {Of(Encoding::kVoltageIndex, 600, 5, 221), "fast", "is neither a raw value nor a voltage"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<bsp::core::TypedValue> typed = bsp::core::ParseTypedValue(c.typed);
        ASSERT_TRUE(typed);
        std::string error;
        EXPECT_FALSE(bsp::core::RawValueOf(c.scale, *typed, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Below the lowest target there is only "none".
    std::string error;
    EXPECT_EQ(bsp::core::RawValueOf(Of(Encoding::kTargetIndex, 250, 1, 1671), *bsp::core::ParseTypedValue("250mV"), error), -1);
    // Neither raw values nor quantities: a negative bare number, a fraction without a unit.
    for (const char* text : {"-1", "1.5", "4294967296", "", "12 parsecs"})
        EXPECT_FALSE(bsp::core::ParseTypedValue(text)) << text;
}

TEST(ItemUnits, RangeChecksNameTheRangeInUnits) {
    bsp::core::ItemInfo ring;
    ring.id = 0x030600FD;
    ring.minimum = 8;
    ring.step = 1;
    ring.count = 73;
    const bsp::core::ItemRule rule = bsp::core::RuleOf(ring);
    EXPECT_EQ(bsp::core::RangeProblem(ring, rule, 72), "");
    EXPECT_EQ(bsp::core::RangeProblem(ring, rule, 73), "is outside its range: 8x..80x (raw 0..72)");
    EXPECT_NE(bsp::core::RangeProblem(ring, rule, -1), "");
    // The selectors take the commit code beyond their count.
    bsp::core::ItemInfo selector;
    selector.id = 0x030600F0;
    selector.count = 8;
    EXPECT_EQ(bsp::core::RangeProblem(selector, bsp::core::RuleOf(selector), 0xFF), "");
    EXPECT_NE(bsp::core::RangeProblem(selector, bsp::core::RuleOf(selector), 8), "");
}

}  // namespace
