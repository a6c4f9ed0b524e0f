#!/usr/bin/env python3
"""Writes the reference workload as a non-realtime score for scsynth (no language needed).

One synth definition per voice: Saw -> RLPF (the state-variable filter's place) or MoogFF ->
times an attack/decay envelope restarted by a trigger control, to bus 0 and 1. The score starts
16 voices (MIDI keys 48 to 63) and retriggers all of them every 250 ms for 60 s.

usage: sc_workload.py sv|moog <score.osc>
then:  scsynth -N <score.osc> _ <out.wav> 44100 WAV float -o 2
"""
import struct
import sys

RATE_SCALAR, RATE_CONTROL, RATE_AUDIO = 0, 1, 2
SECONDS = 60.0
PERIOD = 0.25
KEYS = range(48, 64)
CUTOFF_HZ = 3520.0  # 8 V at 1 V/octave, 5 V = 440 Hz


def pstring(s):
    b = s.encode()
    return struct.pack('>B', len(b)) + b


def synthdef(filter_kind):
    """SynthDef file (version 2) of one voice."""
    constants = []

    def const(x):
        x = float(x)
        if x not in constants:
            constants.append(x)
        return (-1, constants.index(x))

    ugens = []  # (class, rate, inputs, outputs rates, special)

    def ugen(name, rate, inputs, outputs=1, special=0, out_rate=None):
        ugens.append((name, rate, inputs, [out_rate if out_rate is not None else rate] * outputs,
                      special))
        return len(ugens) - 1

    freq = ugen('Control', RATE_CONTROL, [], special=0)
    gate = ugen('TrigControl', RATE_CONTROL, [], special=1)
    saw = ugen('Saw', RATE_AUDIO, [(freq, 0)])
    if filter_kind == 'moog':
        filt = ugen('MoogFF', RATE_AUDIO, [(saw, 0), const(CUTOFF_HZ), const(1.2), const(0)])
    else:
        filt = ugen('RLPF', RATE_AUDIO, [(saw, 0), const(CUTOFF_HZ), const(1.4)])
    # Env([0, 0.2, 0.12], [0.0198, 0.0629], linear): attack and decay, restarted from the present
    # level by the trigger (the ADSR's overall level 8 V and the mix's quarter folded in).
    env_inputs = [(gate, 0), const(1), const(0), const(1), const(0),
                  const(0), const(2), const(-99), const(-99),
                  const(0.2), const(0.0198), const(1), const(0),
                  const(0.12), const(0.0629), const(1), const(0)]
    env = ugen('EnvGen', RATE_AUDIO, env_inputs)
    amp = ugen('BinaryOpUGen', RATE_AUDIO, [(filt, 0), (env, 0)], special=2)  # *
    ugen('Out', RATE_AUDIO, [const(0), (amp, 0), (amp, 0)], outputs=0)

    out = b'SCgf' + struct.pack('>iH', 2, 1)
    out += pstring('tw_voice')
    out += struct.pack('>i', len(constants)) + b''.join(struct.pack('>f', c) for c in constants)
    params = [440.0, 0.0]
    out += struct.pack('>i', len(params)) + b''.join(struct.pack('>f', p) for p in params)
    names = [('freq', 0), ('t_gate', 1)]
    out += struct.pack('>i', len(names))
    for name, index in names:
        out += pstring(name) + struct.pack('>i', index)
    out += struct.pack('>i', len(ugens))
    for name, rate, inputs, outs, special in ugens:
        out += pstring(name) + struct.pack('>biih', rate, len(inputs), len(outs), special)
        for a, b in inputs:
            out += struct.pack('>ii', a, b)
        for r in outs:
            out += struct.pack('>b', r)
    out += struct.pack('>H', 0)  # variants
    return out


def osc_string(s):
    b = s.encode() + b'\0'
    return b + b'\0' * ((4 - len(b) % 4) % 4)


def osc_message(address, *args):
    tags = ','
    data = b''
    for a in args:
        if isinstance(a, bytes):
            tags += 'b'
            data += struct.pack('>i', len(a)) + a + b'\0' * ((4 - len(a) % 4) % 4)
        elif isinstance(a, float):
            tags += 'f'
            data += struct.pack('>f', a)
        elif isinstance(a, int):
            tags += 'i'
            data += struct.pack('>i', a)
        else:
            tags += 's'
            data += osc_string(a)
    return osc_string(address) + osc_string(tags) + data


def bundle(seconds, messages):
    whole = int(seconds)
    fraction = int((seconds - whole) * (1 << 32))
    body = b'#bundle\0' + struct.pack('>II', whole, fraction)
    for m in messages:
        body += struct.pack('>i', len(m)) + m
    return struct.pack('>i', len(body)) + body


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ('sv', 'moog'):
        sys.exit(__doc__)
    score = bundle(0.0, [osc_message('/d_recv', synthdef(sys.argv[1]))])
    score += bundle(0.0, [osc_message('/s_new', 'tw_voice', 1000 + k, 1, 0,
                                      'freq', 440.0 * 2 ** ((k - 69) / 12.0), 't_gate', 1.0)
                          for k in KEYS])
    steps = int(round(SECONDS / PERIOD))
    for step in range(1, steps):
        score += bundle(step * PERIOD, [osc_message('/n_set', 1000 + k, 't_gate', 1.0)
                                        for k in KEYS])
    score += bundle(SECONDS, [osc_message('/c_set', 0, 0)])  # the end of the render
    with open(sys.argv[2], 'wb') as f:
        f.write(score)


if __name__ == '__main__':
    main()
