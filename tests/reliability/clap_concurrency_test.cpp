// The CLAP adapter under its threading rules: while the audio thread processes blocks with
// parameter events inside them, the main thread reads values, turns values into texts and back,
// saves and loads the state and asks for the tail, as hosts may at any time. The tsan preset
// runs these (ConcurrentUse.*) under ThreadSanitizer; the adapter is linked in directly.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "clap_abi.h"
#include "clap_effect.h"

namespace {

// Answers null to every extension query, so the adapter under test gets no optional host service
// and must run without one.
const void* CLAP_ABI noExtension(const clap_host_t*, const char*) { return nullptr; }
void CLAP_ABI nothing(const clap_host_t*) {}

// The three requests (restart, process, callback) share one empty function, so whatever the
// plug-in asks for is dropped.
const clap_host_t kHost = {{1, 2, 10}, nullptr, "test", "", "", "1.0", noExtension, nothing, nothing, nothing};

// An input event list that serves as its own context: list.ctx holds this object's address, so a
// copied or moved Events would still read the original's values. Add events in ascending frame
// order, as CLAP requires; nothing here sorts them.
struct Events {
    std::vector<clap_event_param_value_t> values;
    clap_input_events_t list{this, size, get};
    static uint32_t CLAP_ABI size(const clap_input_events_t* l) {
        return static_cast<uint32_t>(static_cast<Events*>(l->ctx)->values.size());
    }
    static const clap_event_header_t* CLAP_ABI get(const clap_input_events_t* l, uint32_t i) {
        // The pointer stays good only until the next add, which may reallocate the vector, so
        // every event is added before process runs.
        return &static_cast<Events*>(l->ctx)->values[i].header;
    }
    void add(uint32_t frame, clap_id id, double value) {
        clap_event_param_value_t e{};
        e.header = {sizeof e, frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        // In CLAP, -1 is a wildcard: the value applies to the parameter as a whole, not to one
        // note, port, channel or key.
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = value;
        values.push_back(e);
    }
};

bool CLAP_ABI pushNothing(const clap_output_events_t*, const clap_event_header_t*) { return true; }

// Backing store for one save and the load after it. size counts the bytes written and read is the
// load's cursor, which never passes size.
struct Memory {
    unsigned char bytes[64];
    uint64_t size = 0, read = 0;
};
int64_t CLAP_ABI writeMemory(const clap_ostream_t* s, const void* buffer, uint64_t size) {
    auto* m = static_cast<Memory*>(s->ctx);
    // A write that does not fit is refused whole with -1, the stream's error value, so bytes never
    // overflows.
    if (m->size + size > sizeof m->bytes) return -1;
    std::memcpy(m->bytes + m->size, buffer, size);
    m->size += size;
    return static_cast<int64_t>(size);
}
int64_t CLAP_ABI readMemory(const clap_istream_t* s, void* buffer, uint64_t size) {
    auto* m = static_cast<Memory*>(s->ctx);
    // Gives at most what is left: with 12 bytes stored and 8 read, a request for 16 returns 4, and
    // the next returns 0, which means end of stream.
    const uint64_t n = size < m->size - m->read ? size : m->size - m->read;
    if (n > 0) std::memcpy(buffer, m->bytes + m->read, n);
    m->read += n;
    return static_cast<int64_t>(n);
}

TEST(ConcurrentUse, ClapMainThreadCallsWhileProcessing) {
    const clap_plugin_t* plugin = halvenor::clap::createPlugin(&kHost);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    const auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    const auto* state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    const auto* tail = static_cast<const clap_plugin_tail_t*>(plugin->get_extension(plugin, CLAP_EXT_TAIL));
    ASSERT_TRUE(params && state && tail);
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));

    std::atomic<bool> done{false};
    // A plain bool is enough: only the audio thread touches it until join, which orders its writes
    // before the check below. done is polled meanwhile and has to be atomic.
    bool finite = true;
    std::thread audio([&] {
        ASSERT_TRUE(plugin->start_processing(plugin));
        std::vector<float> l(256), r(256);
        float* channels[2] = {l.data(), r.data()};
        clap_audio_buffer_t buffer{channels, nullptr, 2, 0, 0};
        const clap_output_events_t out{nullptr, pushNothing};
        for (int b = 0; b < 1500; ++b) {
            // Refilled for each block because input and output share these buffers. The phase runs
            // on across blocks: block 2, frame 3 is sample 515.
            for (int i = 0; i < 256; ++i) l[i] = r[i] = static_cast<float>(std::sin(0.01 * (b * 256 + i)));
            Events events;
            // Moves the event through frames, parameters and values: block 300 sets parameter 0 to
            // 0.3 at frame 44.
            events.add(static_cast<uint32_t>(b % 256), static_cast<clap_id>(b % 3), (b % 11) / 10.0);
            clap_process_t data{b * 256, 256, nullptr, &buffer, &buffer, 1, 1, &events.list, &out};
            EXPECT_EQ(plugin->process(plugin, &data), CLAP_PROCESS_CONTINUE);
            for (int i = 0; i < 256; ++i) finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
        }
        plugin->stop_processing(plugin);
        done = true;
    });
    int rounds = 0;
    while (!done) {
        for (clap_id id = 0; id < 3; ++id) {
            double v = -1.0;
            ASSERT_TRUE(params->get_value(plugin, id, &v));
            char text[32];
            ASSERT_TRUE(params->value_to_text(plugin, id, v, text, sizeof text));
            double back = -1.0;
            // Only success is checked, not back against v, since the text may round the value.
            EXPECT_TRUE(params->text_to_value(plugin, id, text, &back));
        }
        // Fresh in each round, so both cursors start at 0 and the load reads exactly what this
        // save wrote.
        Memory memory;
        const clap_ostream_t out{&memory, writeMemory};
        ASSERT_TRUE(state->save(plugin, &out));
        const clap_istream_t in{&memory, readMemory};
        ASSERT_TRUE(state->load(plugin, &in));
        (void)tail->get(plugin);
        ++rounds;
    }
    // Joined before deactivate, which must not run while blocks are still being processed.
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(rounds, 0);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}

// A host bug: reset (an audio-thread call) made from a second thread while blocks run.
// Each reset either clears the engine at once or, when a block holds it, leaves the clear to
// the next block's start: no memory is touched twice at once (the asan and tsan builds check
// that), and every block stays finite.
TEST(ConcurrentUse, ClapResetFromAnotherThreadWhileProcessing) {
    const clap_plugin_t* plugin = halvenor::clap::createPlugin(&kHost);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 128));
    // Called before the audio thread exists, and stop_processing after it has been joined, so
    // reset is the only plug-in call that overlaps process.
    ASSERT_TRUE(plugin->start_processing(plugin));
    std::atomic<bool> done{false};
    bool finite = true;
    std::thread audio([&] {
        std::vector<float> l(128), r(128);
        float* channels[2] = {l.data(), r.data()};
        clap_audio_buffer_t buffer{channels, nullptr, 2, 0, 0};
        const clap_output_events_t out{nullptr, pushNothing};
        for (int b = 0; b < 3000; ++b) {
            for (int i = 0; i < 128; ++i) l[i] = r[i] = static_cast<float>(std::sin(0.03 * (b * 128 + i)));
            Events events;
            events.add(0, 1, 0.95);
            events.add(64, 2, 1.0);
            clap_process_t data{b * 128, 128, nullptr, &buffer, &buffer, 1, 1, &events.list, &out};
            EXPECT_EQ(plugin->process(plugin, &data), CLAP_PROCESS_CONTINUE);
            for (int i = 0; i < 128; ++i) finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
        }
        done = true;
    });
    int resets = 0;
    while (!done) {
        // Called without a pause, so that resets land at many different points within the blocks.
        plugin->reset(plugin);
        ++resets;
    }
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_GT(resets, 0);
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}

}  // namespace
