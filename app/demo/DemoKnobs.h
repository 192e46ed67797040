#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The demo's knobs (docs/demo.md), read from the environment once, before
// anything starts: every KOVRA_DEMO_* variable is read here and nowhere
// else. A test that sets a knob the demo does not know, or a value it cannot
// read, would test nothing, so each such variable is named in `problems` and
// the demo stops. The stand-in Bluetooth library's KOVRA_STANDIN_* variables
// are checked here too: the library reads them only in the middle of a flow
// and cannot stop the run, and the demo is what every console and window
// test hands them to. An empty value counts as unset, except for a text.
struct DemoKnobs {
    int amplifiers = 1;
    bool keyboard = false;
    unsigned speedup = 1;
    int fwStatus = 1;
    int refuseChunk = -1; // -1: none
    int refuseTimes = 1;
    bool answerTwice = false;
    int silentFromChunk = -1;
    int battStatusMs = 0;
    std::string resetFail; // "", "bt" or "mcu"
    std::string commandRoot;
    std::string python = "missing";
    std::string installer = "succeeds";
    std::string report;
    std::optional<std::string> model;
    std::optional<std::string> serial;
    std::optional<std::array<std::uint8_t, 4>> mcuVersion;
    std::optional<std::string> btVersion;
    int plugAfterMs = 0;
    int opens = -1;
    int btUpdateMs = -1;
    bool returnLast = false;
    int unplugAfterChunks = -1;
    bool refuseBtMode = false;
    int identityReplySid = -1;
    int infoPayload = -1;
    bool busyReturn = false;
    int noFlock = 0; // the errno every lock of the cache folders fails with, 0: none
    bool bootloaderNoProbe = false;
    std::string bootloaderName;
    bool keyboardLeaves = false;
    bool swapInBootloader = false;

    // The knobs in the environment; one line in `problems` for each variable
    // that is no knob or whose value cannot be read.
    static DemoKnobs fromEnvironment(std::vector<std::string>& problems);
};
