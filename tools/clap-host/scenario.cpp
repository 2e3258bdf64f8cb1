/*
 * Renders the shared block plan through one .clap instance. runClap picks the sample type;
 * runClapWith sets the instance up on a fresh thread and gives runPlan a callback, which performs
 * a block's step and then processes the block with the events collected for it.
 */
#include "scenario.h"

namespace halvenor::claphost {

namespace {

using support::PlanBlock;
using support::PlanChange;
using support::PlanStep;

void addEvents(std::vector<ParamEvent>& events, const std::vector<PlanChange>& changes) {
    for (const PlanChange& c : changes) events.push_back({c.frame, static_cast<clap_id>(c.index), c.value});
}

template <class Sample>
RunResult runClapWith(const ClapLibrary& library, const RunOptions& options) {
    RunResult result;
    onFreshThread([&] {
        Host host;
        auto fx = Instance::create(library, host);
        if (!fx || !fx->init() || !fx->activate(44100.0, 1, 4096) || !fx->start()) return;
        auto render = [&](const PlanBlock& block, Sample** ins, Sample** outs) {
            std::vector<ParamEvent> events;
            switch (block.before) {
                case PlanStep::kNothing:
                    break;
                case PlanStep::kVoice:
                    addEvents(events, support::voiceValues());
                    break;
                case PlanStep::kExtremes:
                    addEvents(events, support::extremeValues());
                    break;
                case PlanStep::kRate:
                    // CLAP fixes the sample rate at activation, so a new one takes this full stop,
                    // deactivate, activate, start sequence. Later blocks stay at 96000 Hz.
                    fx->stop();
                    fx->deactivate();
                    if (!fx->activate(96000.0, 1, 4096) || !fx->start()) return false;
                    break;
                case PlanStep::kState:
                    if (!fx->loadState(support::planState())) return false;
                    break;
            }
            // Appended after the step's values, so where both set a parameter at the same frame,
            // the block's own change comes later in the list.
            if (options.changes) addEvents(events, block.changes);
            return fx->process(static_cast<uint32_t>(block.frames), ins, outs, events) == CLAP_PROCESS_CONTINUE;
        };
        result = support::runPlan<Sample>(support::hostPlan(), options, render);
        fx->destroy();
    });
    return result;
}

}  // namespace

RunResult runClap(const ClapLibrary& library, const RunOptions& options) {
    return options.useDouble ? runClapWith<double>(library, options) : runClapWith<float>(library, options);
}

}  // namespace halvenor::claphost
