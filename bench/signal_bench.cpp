// The logic gates, counters and shift register, switches, "Clipper", "Comparator", "X-Mix",
// "Thrasher" and the obsolete modules: cost of one second of audio streaming through their
// routines, and asleep (see tone_rig.h; items per second give the cost per sample,
// BM_Tone_Baseline is the rig's own cost).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/tone_rig.h"
#include "modules/signal/ug_clipper.h"
#include "modules/signal/ug_comparator.h"
#include "modules/signal/ug_cross_fade.h"
#include "modules/signal/ug_logic_complex.h"
#include "modules/signal/ug_logic_gate.h"
#include "modules/signal/ug_obsolete.h"
#include "modules/signal/ug_switch.h"
#include "modules/signal/ug_switch2.h"
#include "modules/signal/ug_thrasher.h"

namespace {

using namespace tone_bench;

// Plugs of a duplicating pin, as a document gives them.
void add_plugs(ug_base* m, int32_t pinId, PlugDirection direction, int n) {
  for (int i = 0; i < n; ++i) {
    auto* p = new UPlug(m, direction, DT_VOLTS);
    // The pin id is set before addPlug, so the module receives a plug that is already tied to its
    // duplicating pin. The buffer is set up once the plug has been added.
    p->pinId = pinId;
    m->addPlug(p);
    p->setupBuffer();
  }
}

// A square clock with the given period, 0 V to 5 V.
std::vector<float> clock_wave(int period) { return square(period, 0.5f); }

// ------------------------------------------------------------------------- gates
ug_base* gate(Rig& r, const char16_t* id, int inputs, bool streaming) {
  // Builds the gate on the rig and returns it as the module to measure. add_plugs has to run
  // before the loop, which addresses the inputs as PN_INPUT + k.
  ug_base* m = r.bench.addById(id);
  add_plugs(m, ug_logic_gate::PN_INPUT, DR_IN, inputs);
  r.sink(m, ug_logic_gate::PN_OUTPUT);
  for (int k = 0; k < inputs; ++k) {
    if (streaming) {
      // Each input gets its own period: 40, 54, 68 and so on, up to 138 samples for the eighth.
      // The edges drift against each other, so the gate meets changing input combinations instead
      // of inputs that switch together.
      r.feed(m, ug_logic_gate::PN_INPUT + k, clock_wave(40 + 14 * k));
    } else {
      // The clock's high level, held still: no input changes after the start, which is what the
      // asleep case needs.
      r.bench.setStatic(0, m, ug_logic_gate::PN_INPUT + k, 0.5f);
    }
  }
  return m;
}
TONE_BENCH(AndGate2Streaming, [](Rig& r) { return gate(r, u"AND Gate", 2, true); });
TONE_BENCH(AndGate8Streaming, [](Rig& r) { return gate(r, u"AND Gate", 8, true); });
TONE_BENCH(XorGate2Streaming, [](Rig& r) { return gate(r, u"XOR Gate", 2, true); });
TONE_BENCH(XorGate8Streaming, [](Rig& r) { return gate(r, u"XOR Gate", 8, true); });
TONE_BENCH(AndGate2Asleep, [](Rig& r) { return gate(r, u"AND Gate", 2, false); });
// Wired by hand because gate() adds duplicated inputs. Here pin 0 is the input and pin 1 the
// output.
TONE_BENCH(NotGateStreaming, [](Rig& r) {
  ug_base* m = r.bench.addById(u"NOT Gate");
  r.sink(m, 1);
  r.feed(m, 0, clock_wave(40));
  return m;
});
TONE_BENCH(NotGateAsleep, [](Rig& r) {
  ug_base* m = r.bench.addById(u"NOT Gate");
  r.sink(m, 1);
  r.bench.setStatic(0, m, 0, 0.5f);
  return m;
});

// ----------------------------------------------------------------------- counters
// A streaming clock (an edge every `period` samples), Reset static low.
ug_base* counter(Rig& r, const char16_t* id, bool streaming, int period = 100) {
  ug_base* m = r.bench.addById(id);
  // With a u16string the comparisons below look at the characters; == between id and a literal
  // would compare pointers.
  const std::u16string name = id;
  if (name == u"Step Counter" || name == u"Step Counter2") {
    // The outputs of these two belong to a duplicating pin, so eight are made here, ahead of the
    // loop that gives every output a sink.
    add_plugs(m, ug_logic_counter::PN_OUT, DR_OUT, 8);
  }
  // Walks a copy of the plug list, so the iteration stays valid even if r.sink alters the module's
  // own list. Picking the outputs by direction lets one helper serve counters with different pin
  // layouts.
  for (UPlug* p : std::vector<UPlug*>(m->plugList())) {
    if (p->direction == DR_OUT) r.sink(m, p->index);
  }
  if (streaming) {
    r.feed(m, 0, clock_wave(period));
  } else {
    // A clock held high brings no further edges, so the counter has nothing to advance on.
    r.bench.setStatic(0, m, 0, 0.5f);
  }
  // The data wave is three times as long as the clock's: 300 samples with the default period of
  // 100. Both high and low bits therefore travel through the register.
  if (name == u"Shift Register") r.feed(m, ug_logic_shift::PN_INPUT, clock_wave(3 * period));
  return m;
}
TONE_BENCH(BinaryCounterStreaming, [](Rig& r) { return counter(r, u"Binary Counter", true); });
// A period of 4 samples gives 25 times as many edges as the default 100, so the work done on an
// edge weighs far more here than in the other counter runs.
TONE_BENCH(BinaryCounterFastClock, [](Rig& r) { return counter(r, u"Binary Counter", true, 4); });
TONE_BENCH(StepCounterStreaming, [](Rig& r) { return counter(r, u"Step Counter", true); });
TONE_BENCH(StepCounter2Streaming, [](Rig& r) { return counter(r, u"Step Counter2", true); });
TONE_BENCH(DecadeCounterStreaming, [](Rig& r) { return counter(r, u"Decade Counter", true); });
TONE_BENCH(ShiftRegisterStreaming, [](Rig& r) { return counter(r, u"Shift Register", true); });
TONE_BENCH(StepCounterAsleep, [](Rig& r) { return counter(r, u"Step Counter", false); });

// ----------------------------------------------------------------------- switches
ug_base* switch_one(Rig& r, bool streaming) {
  ug_base* m = r.bench.addById(u"Switch (1->Many)");
  // The four outputs must exist before the next line gives them sinks as PN_FIRST_OUTPUT + k, with
  // k from 0 to 3.
  add_plugs(m, ug_switch::PN_SPARE_OUTPUT, DR_OUT, 4);
  for (int k = 0; k < 4; ++k) r.sink(m, ug_switch::PN_FIRST_OUTPUT + k);
  // The choice stays at 2 for the whole run, so the figure is the cost of passing a signal on, not
  // of changing over.
  r.bench.setEnum(0, m, ug_switch::PN_CHOICE, 2);
  if (streaming) {
    r.feed(m, ug_switch::PN_INPUT, audio());
  } else {
    r.bench.setStatic(0, m, ug_switch::PN_INPUT, 0.3f);
  }
  return m;
}
TONE_BENCH(SwitchOneToManyStreaming, [](Rig& r) { return switch_one(r, true); });
TONE_BENCH(SwitchOneToManyAsleep, [](Rig& r) { return switch_one(r, false); });

ug_base* switch_many(Rig& r, bool streaming) {
  ug_base* m = r.bench.addById(u"Switch (Many->1)");
  add_plugs(m, ug_switch2::PN_SPARE_INPUT, DR_IN, 4);
  r.sink(m, ug_switch2::PN_OUTPUT);
  // The choice is fixed here too, yet all four inputs stream below, so whatever the unchosen
  // inputs cost is part of the figure.
  r.bench.setEnum(0, m, ug_switch2::PN_CHOICE, 1);
  for (int k = 0; k < 4; ++k) {
    if (streaming) {
      r.feed(m, ug_switch2::PN_FIRST_INPUT + k, audio());
    } else {
      // The inputs rest at 0, 0.1, 0.2 and 0.3, a different level for each.
      r.bench.setStatic(0, m, ug_switch2::PN_FIRST_INPUT + k, 0.1f * k);
    }
  }
  return m;
}
TONE_BENCH(SwitchManyToOneStreaming, [](Rig& r) { return switch_many(r, true); });
TONE_BENCH(SwitchManyToOneAsleep, [](Rig& r) { return switch_many(r, false); });

// ------------------------------------------------------------ clipper, comparator
ug_base* clipper(Rig& r, bool streaming) {
  ug_base* m = r.bench.addById(u"Clipper");
  r.sink(m, ug_clipper::PN_OUT);
  if (streaming) {
    r.feed(m, ug_clipper::PN_IN, audio());
    // The limit on this pin moves between 0.1 and 0.3 while the audio runs, so the clipper cannot
    // treat it as a constant. In the asleep case it keeps its default.
    r.feed(m, ug_clipper::PN_HI, sweep(0.1f, 0.3f));
  } else {
    r.bench.setStatic(0, m, ug_clipper::PN_IN, 0.8f);
  }
  return m;
}
TONE_BENCH(ClipperStreaming, [](Rig& r) { return clipper(r, true); });
TONE_BENCH(ClipperAsleep, [](Rig& r) { return clipper(r, false); });

// bit 0: "Input A" streams, bit 1: "Input B" streams.
ug_base* comparator(Rig& r, int streaming) {
  ug_base* m = r.bench.addById(u"Comparator");
  r.sink(m, ug_comparator::PN_OUT);
  // The bits are tested separately: 3 feeds both inputs, 1 only A, 2 only B and 0 neither. An
  // input without a feed keeps its default.
  if (streaming & 1) r.feed(m, ug_comparator::PN_A, audio());
  if (streaming & 2) r.feed(m, ug_comparator::PN_B, sweep(-0.2f, 0.2f));
  return m;
}
TONE_BENCH(ComparatorBoth, [](Rig& r) { return comparator(r, 3); });
TONE_BENCH(ComparatorA, [](Rig& r) { return comparator(r, 1); });
TONE_BENCH(ComparatorB, [](Rig& r) { return comparator(r, 2); });
TONE_BENCH(ComparatorAsleep, [](Rig& r) { return comparator(r, 0); });

// ---------------------------------------------------------------------------- X-Mix
// bit 0: the inputs stream, bit 1: the mix streams.
ug_base* xmix(Rig& r, int streaming, int16_t law) {
  ug_base* m = r.bench.addById(u"X-Mix");
  r.sink(m, ug_cross_fade::PN_OUT);
  r.bench.setEnum(0, m, ug_cross_fade::PN_FADE_LAW, law);
  // A and B share bit 0, so they either both stream or both rest at 0.3.
  for (int32_t pin : {ug_cross_fade::PN_A, ug_cross_fade::PN_B}) {
    if (streaming & 1) {
      r.feed(m, pin, audio());
    } else {
      r.bench.setStatic(0, m, pin, 0.3f);
    }
  }
  // Without bit 1 the mix pin is left at its default, so the inputs-only run measures a fixed mix.
  if (streaming & 2) r.feed(m, ug_cross_fade::PN_MIX, sweep(-0.6f, 0.6f));
  return m;
}
TONE_BENCH(XMixInputsStreaming, [](Rig& r) { return xmix(r, 1, 1); });
// This run and the next both pass 3, so inputs and mix stream alike. They differ only in the fade
// law, 0 here and 1 there, which makes their figures directly comparable.
TONE_BENCH(XMixLinearMixStreaming, [](Rig& r) { return xmix(r, 3, 0); });
TONE_BENCH(XMixTableMixStreaming, [](Rig& r) { return xmix(r, 3, 1); });
TONE_BENCH(XMixAsleep, [](Rig& r) { return xmix(r, 0, 1); });

// ------------------------------------------------------------------ inert modules
// They never sleep: their routine is the empty one.
TONE_BENCH(Thrasher, [](Rig& r) {
  ug_base* m = r.bench.addById(u"Thrasher");
  r.feed(m, UThrasher::PN_IN, audio());
  r.sink(m, UThrasher::PN_FREQ);
  return m;
});
TONE_BENCH(ObsoleteSwitch, [](Rig& r) {
  ug_base* m = r.bench.addById(u"Switch_obs");
  r.feed(m, ug_obs_USwitch_v1::PN_INPUT, audio());
  r.sink(m, ug_obs_USwitch_v1::PN_OUTPUT_1);
  return m;
});

}  // namespace
