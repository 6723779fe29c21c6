; The user port link driver with the one-strobe handshake: the parallel cable of
; link_parallel.s, wired the same way, for a server whose link is set to it (LinkDevice
; ppdev:/dev/parport0:onestrobe, or lpt:onestrobe). Chosen when the ROM is assembled:
; LINK="parallel_onestrobe". It cannot talk to a server that uses the usual two strobes, nor
; that one to a server set for one: nothing on the wire tells them apart.
;
; CB2 (ACK) is the VIA's handshake output (PCR bits 7-5 = 100) for as long as bytes move: a
; write of port B pulls it low and clears the CB1 flag in one step, and the server's strobe
; (CB1's falling edge) raises it again and sets the flag, both in the VIA itself. A byte is one
; strobe:
;   BBC to host: the byte into port B (the lines are outputs): the byte is on the lines and ACK
;     low; the server reads it and strobes; the CB1 flag says it has it;
;   host to BBC: a write of port B (its lines inputs, so nothing is driven): ACK low, ready; the
;     server puts its byte on the lines and strobes; on the CB1 flag, port B is read.
; No strobe can be lost or taken twice: the flag is cleared as ACK falls, and no strobe comes
; before ACK falls. Between bytes ACK is high, so a BBC that is slow to take the next byte
; holds the server off.
;
; The lines change hands only on a fall of ACK, so that the two ends never drive them at once.
; The server keeps its lines outputs after a reply (nothing tells it when the last byte has
; been read): before the first byte of a frame it sends, the BBC, its lines inputs, pulls ACK
; low and waits for a strobe (the server's lines are then inputs) before it drives its own.
; Before the first byte of a reply the BBC's lines are inputs again (link_end), and the server
; drives its lines only after the fall of ACK that asks for that byte.
;
; Entering handshake mode from the manual high of link_start or link_end leaves ACK high: the
; 6522 keeps CB2's level until the next write of port B. link_end gives CB2 back to the manual
; high level, whatever a time-out left, and the time-outs are those of link_parallel.s. The
; driver enables no interrupt of the VIA (see link_parallel.s).
;
; Each byte needs two accesses to the VIA (the write of port B, the look at the flag) and, host
; to BBC, a third (the read of port B). With the byte's load or store and the index, the block
; routines take 27 cycles a byte sent and 33 received on the test kit's 6502 at 2 MHz against a
; server whose port accesses take 1 microsecond (bench_kit6502), some 73 and 60 KB a second;
; link_send and link_recv, which set the VIA's mode each time, take about 100.
;
; Zero page: &BC-&BF, by the block routines only. Workspace: none.

pcr_handshake = %10000000       ; PCR bits 7-5: CB2 the handshake output on writes of port B

link_name
        .null "Parallel, one strobe"

; link_send: send the byte in A. Before the first byte of a frame (the lines inputs), the lines
; are asked for (see above).
; Keeps A, X, Y. C clear: sent; C set: time-out (link_end raises ACK).
link_send
        pha
        jsr handshake_mode
        lda via_ddrb
        bne _mine
        sta via_orb             ; ACK low, the lines inputs: the BBC asks for them
        jsr strobe_wait
        bcs _fail
        lda #$ff
        sta via_ddrb            ; the server's lines are inputs now: the BBC drives its own
_mine   pla
        pha
        sta via_orb             ; the byte on the lines, ACK low (the CB1 flag cleared)
        jsr strobe_wait         ; the server has it
_fail   pla
        rts

; link_recv: receive one byte.
; C clear: A = the byte; C set: time-out, A undefined (link_end raises ACK). Keeps X, Y.
link_recv
        jsr handshake_mode
        sta via_orb             ; ACK low: ready for a byte (the lines are inputs)
        jsr strobe_wait
        bcs _fail
        lda via_orb             ; the byte (clears the CB1 flag)
        clc
_fail   rts

; handshake_mode: CB2 the handshake output, CB1 on its falling edge; CA1 and CA2 as they were.
; Destroys A. Keeps X, Y.
handshake_mode
        lda via_pcr
        and #pcr_ca_bits
        ora #pcr_handshake
        sta via_pcr
        rts

; strobe_wait: wait for the CB1 flag, at most link_wait's time-out.
; C clear: the flag is set; C set: time-out. Destroys A. Keeps X, Y.
strobe_wait
        lda #cb1_flag
        bit via_ifr
        bne _set
        jmp link_wait
_set    clc
        rts

; link_send_block: send X bytes (1 to 255, or 0 for 256) from (&B6) on, a strobe a byte; the
; lines are already the BBC's (the frame's header went first). C clear: sent; C set: time-out.
; Destroys A, X, Y, &BC-&BF. Keeps &B6/&B7.
link_send_block
        jsr block_setup
        jsr handshake_mode
_byte   lda ($bc),y
        sta via_orb             ; the byte on the lines, ACK low (the CB1 flag cleared)
        lda #cb1_flag
        bit via_ifr
        bne _next
        bit via_ifr             ; the waits, out of the loop's way: more looks, then
        bne _next               ; link_wait
        bit via_ifr
        bne _next
        jsr link_wait
        bcs _out
_next   iny
        bne _byte
        clc
_out    rts

; link_recv_block: receive X bytes (1 to 255, or 0 for 256) to (&B6) on, as link_recv would
; one by one. Each byte but the last asks for the next at once, before it is stored, so that
; the server's work on the next byte and the BBC's on this one overlap; the last leaves ACK high.
; The loop runs one index on (Y + 1 at (&BC) - 1), so that it ends, before the last byte, when
; Y wraps round to 0; the last byte is then at (&BC) + 256.
; C clear: received; C set: time-out. Destroys A, X, Y, &BC-&BF. Keeps &B6/&B7.
link_recv_block
        jsr block_setup
        jsr handshake_mode
        lda $bc
        bne +
        dec $bd
+       dec $bc
        sta via_orb             ; ACK low: ready for the first byte (the CB1 flag cleared)
        iny
        beq _end                ; X = 1: the first byte is the last
_byte   lda #cb1_flag
        bit via_ifr
        bne _got
        bit via_ifr
        bne _got
        bit via_ifr
        bne _got
        jsr link_wait
        bcs _out
_got    lda via_orb             ; the byte (clears the CB1 flag)
        sta via_orb             ; ACK low: ready for the next one
        sta ($bc),y
        iny
        bne _byte
_end    inc $bd
        jsr strobe_wait         ; the last byte
        bcs _out
        lda via_orb
        sta ($bc),y
        clc
_out    rts

        .include "parallel_port.s"
