/* The scenarios: saves, restores and loads through the real patched code
   sites of the simulated game, each checked against what its readers
   should receive. */
#ifndef TRAILMARK_TOOLS_KIT_SCENARIOS_H
#define TRAILMARK_TOOLS_KIT_SCENARIOS_H

#include <string>
#include <vector>

#include "programs/kit/start/command_line.h"
#include "programs/kit/report/run_record.h"

/* A scenario as the parent runs it: its steps, each in a worker of its own
   plugins (the plugins as given, or with --then's newer build in place).
   upgrade and downgrade save in one worker and restore in the next. */
enum Build { OLDER, NEWER };
struct ScenarioStep {
    std::string step;
    Build build;
};
struct ScenarioPlan {
    std::string name;
    std::vector<ScenarioStep> steps;
};
/* In the order they run; upgrade and downgrade only with --then. */
std::vector<ScenarioPlan> scenario_plans(const Options &options);

/* In a worker: runs one step into scenario; false for an unknown step. */
bool run_step(const std::string &step, const Options &options, const std::string &trailmark_dir,
              const std::string &folder, Scenario &scenario);

#endif
