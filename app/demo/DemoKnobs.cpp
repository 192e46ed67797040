#include "app/demo/DemoKnobs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>

#include <unistd.h>

namespace {

const char* const kDemoPrefix = "KOVRA_DEMO_";
const char* const kStandInPrefix = "KOVRA_STANDIN_";

// A whole decimal number, an optional minus sign and digits only.
std::optional<long long> wholeNumber(const std::string& text)
{
    // digits is the number of leading characters to skip, 1 for a minus sign; the size check then
    // refuses "" and "-" alone.
    const std::size_t digits = text.rfind('-', 0) == 0 ? 1 : 0;
    // At most 18 digits keep stoll from overflowing: 999999999999999999 is below the long long
    // limit of about 9.2e18.
    if (text.size() == digits || text.size() > digits + 18
        || text.find_first_not_of("0123456789", digits) != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

// Reads each knob by its name and remembers it, so that what is left of the
// prefixes afterwards is no knob.
class KnobReader {
public:
    // problems is the caller's vector, which must outlive the reader.
    explicit KnobReader(std::vector<std::string>& out) : problems(out) {}

    // The variable's value when it is set, also when empty.
    std::optional<std::string> text(const char* name)
    {
        // The name is recorded even when the variable is unset, so a knob that was looked up is
        // never reported as unknown.
        known.insert(name);
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

    // The value when set and not empty.
    std::optional<std::string> given(const char* name)
    {
        std::optional<std::string> value = text(name);
        return value && !value->empty() ? value : std::nullopt;
    }

    // The range is checked on the long long before the int cast, so with least 0 "-5" is refused
    // and 3000000000 cannot wrap. most at INT_MAX drops the upper bound from the message.
    int number(const char* name, int fallback, int least, int most = INT_MAX)
    {
        const std::optional<std::string> value = given(name);
        if (!value)
            return fallback;
        const std::optional<long long> parsed = wholeNumber(*value);
        if (parsed && *parsed >= least && *parsed <= most)
            return static_cast<int>(*parsed);
        refuse(name, *value,
               most == INT_MAX ? "not a whole number from " + std::to_string(least)
                               : "not a whole number from " + std::to_string(least) + " to " + std::to_string(most));
        return fallback;
    }

    // 1 sets it; 0 (or unset) does not.
    bool flag(const char* name)
    {
        const std::optional<std::string> value = given(name);
        // Anything but 0 or 1, such as "2" or "yes", is reported and reads as off.
        if (value && *value != "0" && *value != "1")
            refuse(name, *value, "not 0 or 1");
        return value && *value == "1";
    }

    std::string choice(const char* name, std::initializer_list<const char*> values, const std::string& fallback)
    {
        const std::optional<std::string> value = given(name);
        if (!value)
            return fallback;
        // The list is built during the search, so a refusal names every allowed value.
        std::string list;
        for (const char* allowed : values) {
            if (*value == allowed)
                return *value;
            list += (list.empty() ? "" : ", ") + std::string(allowed);
        }
        refuse(name, *value, "not one of " + list);
        return fallback;
    }

    // "a.b.c.d", each a number to 255.
    std::optional<std::array<std::uint8_t, 4>> version(const char* name)
    {
        const std::optional<std::string> value = given(name);
        if (!value)
            return std::nullopt;
        std::array<std::uint8_t, 4> parts{};
        std::size_t at = 0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::size_t end = value->find('.', at);
            const std::string part = value->substr(at, end == std::string::npos ? std::string::npos : end - at);
            const std::optional<long long> parsed =
                part.size() <= 3 && part.rfind('-', 0) != 0 ? wholeNumber(part) : std::nullopt;
            // The last test wants a dot after each of the first three parts and none after the
            // fourth: "1.2.3" runs out at the third part, "1.2.3.4.5" finds a dot after the
            // fourth, and both are refused.
            if (!parsed || *parsed > 255 || (i < 3) == (end == std::string::npos)) {
                refuse(name, *value, "not a.b.c.d with each a number to 255");
                return std::nullopt;
            }
            parts[i] = static_cast<std::uint8_t>(*parsed);
            at = end + 1;
        }
        return parts;
    }

    // A comma-separated list of whole numbers.
    void numbers(const char* name)
    {
        const std::optional<std::string> value = given(name);
        if (!value)
            return;
        std::size_t at = 0;
        for (;;) {
            const std::size_t end = value->find(',', at);
            // An empty piece, as in "1,,2" or after a trailing comma, refuses the whole list. Only
            // validity is checked; nothing is stored.
            if (!wholeNumber(value->substr(at, end == std::string::npos ? std::string::npos : end - at))) {
                refuse(name, *value, "not whole numbers separated by commas");
                return;
            }
            if (end == std::string::npos)
                return;
            at = end + 1;
        }
    }

    // A variable that the demo sets itself: one given to it would be lost.
    void setByTheDemo(const char* name, const char* from)
    {
        // Uses text, so even an empty value is reported.
        if (const std::optional<std::string> value = text(name))
            refuse(name, *value, std::string("set by the demo from ") + from);
    }

    // The variables of the two prefixes that no knob read.
    void refuseTheRest()
    {
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const char* equals = std::strchr(*variable, '=');
            if (equals == nullptr)
                continue;
            const std::string name(*variable, static_cast<std::size_t>(equals - *variable));
            const bool demo = name.rfind(kDemoPrefix, 0) == 0;
            // A prefix counts only at the start of the name, and only names that no reader call
            // recorded are reported.
            if ((demo || name.rfind(kStandInPrefix, 0) == 0) && known.count(name) == 0)
                problems.push_back(name + ": not a knob of the " + (demo ? "demo" : "stand-in Bluetooth library")
                                   + " (docs/demo.md lists them)");
        }
    }

private:
    void refuse(const char* name, const std::string& value, const std::string& why)
    {
        problems.push_back(std::string(name) + "=" + value + ": " + why);
    }

    std::vector<std::string>& problems;
    std::set<std::string> known;
};

// The stand-in library's knobs: read by the library itself, checked here.
void checkStandInKnobs(KnobReader& read)
{
    // INT_MIN as the least value accepts any int, negative codes included.
    read.number("KOVRA_STANDIN_REFUSE_FILE", 0, INT_MIN);
    read.flag("KOVRA_STANDIN_NO_MODULE");
    read.number("KOVRA_STANDIN_DOWNLOAD_RESULT", 0, INT_MIN);
    read.number("KOVRA_STANDIN_COMPLETE_CODE", 0, INT_MIN);
    read.flag("KOVRA_STANDIN_NO_COMPLETE");
    read.flag("KOVRA_STANDIN_NEVER_ENDS");
    read.numbers("KOVRA_STANDIN_PROGRESS");
    read.number("KOVRA_STANDIN_DOWNLOAD_MS", 0, 0);
    // Read only so that its name counts as known; any text is allowed.
    read.text("KOVRA_STANDIN_CALL_LOG");
    read.setByTheDemo("KOVRA_STANDIN_SPEEDUP", "KOVRA_DEMO_SPEEDUP");
}

} // namespace

DemoKnobs DemoKnobs::fromEnvironment(std::vector<std::string>& problems)
{
    KnobReader read(problems);
    DemoKnobs k;
    k.amplifiers = read.number("KOVRA_DEMO_AMPLIFIERS", k.amplifiers, 0);
    k.keyboard = read.flag("KOVRA_DEMO_KEYBOARD");
    // Values below 1 are refused, so DemoCommandRoot's division by the speedup sees at least 1.
    k.speedup = static_cast<unsigned>(read.number("KOVRA_DEMO_SPEEDUP", 1, 1));
    k.fwStatus = read.number("KOVRA_DEMO_FW_STATUS", k.fwStatus, 0, 255);
    k.refuseChunk = read.number("KOVRA_DEMO_REFUSE_CHUNK", k.refuseChunk, 0);
    k.refuseTimes = read.number("KOVRA_DEMO_REFUSE_TIMES", k.refuseTimes, 1);
    k.answerTwice = read.flag("KOVRA_DEMO_ANSWER_TWICE");
    k.silentFromChunk = read.number("KOVRA_DEMO_SILENT_FROM_CHUNK", k.silentFromChunk, 0);
    k.battStatusMs = read.number("KOVRA_DEMO_BATT_STATUS_MS", k.battStatusMs, 0);
    k.resetFail = read.choice("KOVRA_DEMO_RESET_FAIL", {"bt", "mcu"}, "");
    // text rather than given: an empty value stays empty, and DemoCommandRoot treats that as no
    // root.
    k.commandRoot = read.text("KOVRA_DEMO_COMMAND_ROOT").value_or("");
    k.python =
        read.choice("KOVRA_DEMO_PYTHON", {"missing", "system", "system-root", "linked", "python3", "broken"}, k.python);
    k.installer = read.choice("KOVRA_DEMO_INSTALLER", {"succeeds", "fails", "hangs", "missing"}, k.installer);
    k.report = read.text("KOVRA_DEMO_REPORT").value_or("");
    // Empty model or serial strings are kept as given rather than treated as unset.
    k.model = read.text("KOVRA_DEMO_MODEL");
    k.serial = read.text("KOVRA_DEMO_SERIAL");
    k.mcuVersion = read.version("KOVRA_DEMO_MCU_VERSION");
    k.btVersion = read.text("KOVRA_DEMO_BT_VERSION");
    k.plugAfterMs = read.number("KOVRA_DEMO_PLUG_AFTER_MS", k.plugAfterMs, 0);
    k.opens = read.number("KOVRA_DEMO_OPENS", k.opens, 0);
    k.btUpdateMs = read.number("KOVRA_DEMO_BT_UPDATE_MS", k.btUpdateMs, 0);
    k.returnLast = read.flag("KOVRA_DEMO_RETURN_LAST");
    k.unplugAfterChunks = read.number("KOVRA_DEMO_UNPLUG_AFTER_CHUNKS", k.unplugAfterChunks, 0);
    k.refuseBtMode = read.flag("KOVRA_DEMO_REFUSE_BT_MODE");
    // A data byte of the reply frame.
    k.identityReplySid = read.number("KOVRA_DEMO_IDENTITY_REPLY_SID", k.identityReplySid, 0, 127);
    k.infoPayload = read.number("KOVRA_DEMO_INFO_PAYLOAD", k.infoPayload, 0);
    k.busyReturn = read.flag("KOVRA_DEMO_BUSY_RETURN");
    // Mapped to errno values, with 0 for unset or refused, which DemoEquipment reads as no
    // failure.
    const std::string noFlock = read.choice("KOVRA_DEMO_NO_FLOCK", {"ENOLCK", "ENOSYS", "EOPNOTSUPP"}, "");
    k.noFlock = noFlock == "ENOLCK" ? ENOLCK : noFlock == "ENOSYS" ? ENOSYS : noFlock == "EOPNOTSUPP" ? EOPNOTSUPP : 0;
    k.bootloaderNoProbe = read.flag("KOVRA_DEMO_BOOTLOADER_NO_PROBE");
    k.bootloaderName = read.text("KOVRA_DEMO_BOOTLOADER_NAME").value_or("");
    k.keyboardLeaves = read.flag("KOVRA_DEMO_KEYBOARD_LEAVES");
    k.swapInBootloader = read.flag("KOVRA_DEMO_SWAP_IN_BOOTLOADER");
    checkStandInKnobs(read);
    read.refuseTheRest();
    return k;
}
