<CsoundSynthesizer>
<CsOptions>
-o peer-csound.wav -W -f -d -m0 --nodisplays
</CsOptions>
<CsInstruments>
; The reference workload: a band-limited saw through a low-pass filter, shaped by an attack and
; decay envelope (the ADSR's overall level and the mix's quarter folded in); each note lasts
; 250 ms.
sr = 44100
ksmps = 32
nchnls = 2
0dbfs = 1

instr 1
  aenv linseg 0, 0.0198, 0.2, 0.0629, 0.12, 1, 0.12
  asaw vco2 0.5, cpsmidinn(p4)
  alow moogladder asaw, 3520, 0.3
  aout = alow * aenv
  outs aout, aout
endin
</CsInstruments>
<CsScore>
; 16 voices (keys 48 to 63), a new note on each every 250 ms, for 60 s.
{ 240 N
i 1 [$N * 0.25] 0.25 48
i 1 [$N * 0.25] 0.25 49
i 1 [$N * 0.25] 0.25 50
i 1 [$N * 0.25] 0.25 51
i 1 [$N * 0.25] 0.25 52
i 1 [$N * 0.25] 0.25 53
i 1 [$N * 0.25] 0.25 54
i 1 [$N * 0.25] 0.25 55
i 1 [$N * 0.25] 0.25 56
i 1 [$N * 0.25] 0.25 57
i 1 [$N * 0.25] 0.25 58
i 1 [$N * 0.25] 0.25 59
i 1 [$N * 0.25] 0.25 60
i 1 [$N * 0.25] 0.25 61
i 1 [$N * 0.25] 0.25 62
i 1 [$N * 0.25] 0.25 63
}
e
</CsScore>
</CsoundSynthesizer>
