#include "app/NimbalFwUpgradeLauncherApplication.h"
#include "app/demo/DemoEquipment.h"
#include "app/demo/DemoKnobs.h"

#include <cstdio>
#include <string>
#include <vector>

// The product with simulated hardware: same libraries, same command line.
namespace {
juce::JUCEApplicationBase* createApplication() { return new NimbalFwUpgradeLauncherApplication(); }
} // namespace

int main(int argc, char* argv[])
{
    // Before anything starts: no window, amplifier or child program for a run
    // whose knobs would not do what they say.
    std::vector<std::string> problems;
    const DemoKnobs knobs = DemoKnobs::fromEnvironment(problems);
    if (!problems.empty()) {
        for (const std::string& problem : problems)
            std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    DemoEquipment equipment(knobs);
    juce::JUCEApplicationBase::createInstance = &createApplication;
    const int status = juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
    equipment.writeReport();
    return status;
}
