#!/usr/bin/env python3
"""Renders the reference workload (60 s at 44.1 kHz, 16 voices of a saw through a low-pass filter
times an envelope, a new note on every voice every 250 ms) with the plug-in and with the peers
that are installed (Debian's puredata-core, supercollider-server, csound), rounds interleaved,
and prints the median seconds and the ratios. Not part of the tests.

usage: bench/peers/compare.py [--build build/dev] [--rounds 5] [--filter sv|moog|both] [--markdown]

--markdown also prints the figures as a table for docs/performance.md, with the machine and its load.

The plug-in runs two ways: through twhost (a whole process: load, render, WAV file; its own
measure of the time inside the plug-in is shown too) and through the minimal host of the
benchmark program (BM_Workload: processing only). The peers' times are whole processes writing
a WAV file, like twhost's. Their patches are the files beside this script: Pd 0.53 has no Moog
ladder in puredata-core (bob~ is in puredata-extra), so its "moog" patch is four lop~ stages.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS = 60.0


def run(cmd, cwd, **kwargs):
    started = time.perf_counter()
    r = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True, **kwargs)
    elapsed = time.perf_counter() - started
    if r.returncode != 0:
        sys.exit(f"failed ({r.returncode}): {' '.join(cmd)[:300]}\n{r.stdout[-1000:]}"
                 f"{r.stderr[-1000:]}")
    return elapsed, r.stdout


def notes():
    keys = range(48, 64)
    return ','.join(f'{step * 0.25:g}:{k}:100:0.25' for step in range(240) for k in keys)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('--build', default='build/dev')
    p.add_argument('--rounds', type=int, default=5)
    p.add_argument('--filter', choices=['sv', 'moog', 'both'], default='both')
    p.add_argument('--markdown', action='store_true')
    a = p.parse_args()
    if a.rounds < 1:
        p.error('--rounds must be at least 1')
    build = os.path.abspath(a.build)
    twhost = os.path.join(build, 'tools', 'twhost')
    twdemo = os.path.join(build, 'tools', 'twdemo')
    twpack = os.path.join(build, 'tools', 'twpack')
    bare = os.path.join(build, 'tonweaver-bare.so')
    bench = os.path.join(build, 'bench', 'tw_bench')
    for f in (twhost, twdemo, twpack, bare):
        if not os.path.exists(f):
            sys.exit(f'missing {f}: build the project first')
    # Older twhost builds cannot time the plug-in on its own.
    measure_time = '--measure time' in run([twhost, '--help'], '.')[1]
    work = tempfile.mkdtemp(prefix='tw_peers_')
    table = {}  # filter -> {contender: median seconds}
    loads = []
    try:
        for f in os.listdir(HERE):
            if f.endswith(('.pd', '.csd')):
                shutil.copy(os.path.join(HERE, f), work)
        note_list = notes()
        filters = ['sv', 'moog'] if a.filter == 'both' else [a.filter]
        peers = {
            'pd': shutil.which('pd'),
            'scsynth': shutil.which('scsynth'),
            'csound': shutil.which('csound'),
        }
        for name, path in peers.items():
            if not path:
                print(f'{name}: not installed, skipped')
        for filt in filters:
            # The plug-in: the demo synthesizer with this filter, 16 voices, one program (cutoff
            # 8 V, resonance 3 V, attack 1 V, decay 4 V, sustain 6 V, release 3 V, level 8 V), the
            # voices' sum at a quarter (2.5 V) so that sixteen stay below full scale.
            project = os.path.join(work, f'wl-{filt}.tw1')
            plugin = os.path.join(work, f'wl-{filt}.so')
            run([twdemo, '--filter', filt, '--polyphony', '16', '--no-programs', '--mix', '2.5',
                 '-o', project], work)
            run([twpack, bare, project, '-o', plugin], work)
            if peers['scsynth']:
                run([sys.executable, os.path.join(HERE, 'sc_workload.py'), filt,
                     os.path.join(work, f'{filt}.osc')], work)
            contenders = {
                'twhost': [twhost, plugin, '--render', 'tw.wav', '--notes', note_list,
                           '--duration', str(SECONDS), '--no-progress'] +
                          (['--measure', 'time'] if measure_time else []),
            }
            if os.path.exists(bench):
                contenders['bench'] = [bench, f'--benchmark_filter=BM_Workload/moog:'
                                       f'{1 if filt == "moog" else 0}/lanes:1/voices:16/block:512/',
                                       '--benchmark_format=json']
            if peers['pd']:
                contenders['pd'] = [peers['pd'], '-nogui', '-batch', '-noprefs', '-nosound',
                                    '-r', '44100', f'workload-{filt}.pd']
            if peers['scsynth']:
                contenders['scsynth'] = [peers['scsynth'], '-N', f'{filt}.osc', '_',
                                         'peer-sc.wav', '44100', 'WAV', 'float', '-o', '2']
            if peers['csound']:
                contenders['csound'] = [peers['csound'], f'workload-{filt}.csd']
            times = {name: [] for name in contenders}
            inside = []  # twhost: seconds inside the plug-in
            for _ in range(a.rounds):
                for name, cmd in contenders.items():
                    loads.append(os.getloadavg()[0])
                    elapsed, out = run(cmd, work)
                    if name == 'bench':
                        rtf = json.loads(out)['benchmarks'][0]['rtf']
                        elapsed = SECONDS / rtf
                    elif name == 'twhost':
                        m = re.search(r'processing: ([0-9.]+) s in the plug-in', out)
                        if m:
                            inside.append(float(m.group(1)))
                    times[name].append(elapsed)
            median = {name: statistics.median(t) for name, t in times.items()}
            print(f'\n{filt}: median seconds for {SECONDS:g} s of audio over {a.rounds} '
                  f'interleaved rounds (real-time factor)')
            for name, t in median.items():
                print(f'  {name:10s} {t:8.3f} s  ({SECONDS / t:7.1f}x)')
            if inside:
                t = statistics.median(inside)
                median['inside'] = t
                print(f'  {"(twhost, inside the plug-in)":10s} {t:8.3f} s  ({SECONDS / t:7.1f}x)')
            table[filt] = median
            print('  ratios, peer time / plug-in time (above 1: the plug-in is faster):')
            for ours in ('twhost', 'bench'):
                if ours not in median:
                    continue
                for name in ('pd', 'scsynth', 'csound'):
                    if name in median:
                        print(f'    {name:8s} / {ours:7s} {median[name] / median[ours]:6.2f}')
        if a.markdown:
            print_markdown(table, a.rounds, loads)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def package_version(name):
    r = subprocess.run(['dpkg-query', '-W', '-f=${Version}', name], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    return r.stdout.strip() if r.returncode == 0 else ''


def cpu_model():
    try:
        with open('/proc/cpuinfo') as f:
            for line in f:
                if line.startswith('model name'):
                    return line.split(':', 1)[1].strip()
    except OSError:
        pass
    return 'unknown CPU'


def print_markdown(table, rounds, loads):
    rows = [
        ('twhost', 'Tonweaver: twhost loads the plug-in, renders, writes the WAV file'),
        ('inside', 'Tonweaver: the time inside the plug-in, as twhost measures it'),
        ('bench', 'Tonweaver: processing only (BM_Workload, 16 voices, blocks of 512)'),
        ('pd', 'Pd %s (puredata-core)' % package_version('puredata-core')),
        ('scsynth', 'scsynth %s (supercollider-server)' % package_version('supercollider-server')),
        ('csound', 'Csound %s (csound)' % package_version('csound')),
    ]
    filters = [f for f in ('sv', 'moog') if f in table]
    names = {'sv': 'state-variable', 'moog': 'ladder'}
    print()
    print('| what ran (a whole process writing a WAV file unless said) | ' +
          ' | '.join(f'{names[f]}: seconds | x twhost' for f in filters) + ' |')
    print('|---|' + '---:|---:|' * len(filters))
    for key, label in rows:
        if not any(key in table[f] for f in filters):
            continue
        cells = []
        for f in filters:
            t = table[f].get(key)
            ours = table[f].get('twhost')
            cells.append(f'{t:.3f}' if t is not None else '')
            cells.append(f'{t / ours:.2f}' if t is not None and ours else '')
        print(f'| {label} | ' + ' | '.join(cells) + ' |')
    loads = loads or [0.0]
    print(f'\n{SECONDS:g} s of audio at 44.1 kHz; medians of {rounds} interleaved rounds on '
          f'{os.cpu_count()} cores of an {cpu_model()} (one-minute load '
          f'{statistics.median(loads):.1f} during the runs, from {min(loads):.1f} to '
          f'{max(loads):.1f}). "x twhost": that time over twhost\'s (above 1: the plug-in is '
          f'faster).')


if __name__ == '__main__':
    main()
