; The parts of the user port link drivers that both handshakes share (link_parallel.s,
; link_parallel_onestrobe.s): the user VIA's registers, the port's idle state, the block
; routines' setup and the wait for a strobe with its time-out. Included by each of them.

via_orb   = $fe60               ; user VIA port B
via_ddrb  = $fe62               ; port B data direction: 1 bits are outputs
via_pcr   = $fe6c               ; peripheral control
via_ifr   = $fe6d               ; interrupt flags: write 1 bits to clear them

block_data = $b6              ; the block routines' pointer: the common code's data (link.s)

; Each byte moves only when the BBC pulls ACK low for it, and an idle server answers that
; with a byte too (link.s).
link_asks = 1

cb1_flag  = %00010000           ; IFR: an active edge on CB1 (a strobe began)
pcr_ack_high = %00100000        ; PCR: CB2 manual output high rather than low
pcr_cb_idle  = %11100000        ; PCR bits 7-4: CB2 manual high, CB1 falling edge
pcr_ca_bits  = %00001111

; Time-out of one wait, in units of about 0.4 seconds (see link_wait): about 2.9 seconds.
link_wait_outer = 7

; link_start, link_end: the data lines in (the server's), ACK high (CB2 a manual output again),
; and no CB1 flag left for an interrupt handler to find. link_start makes the port usable
; whatever an earlier exchange left (a time-out in the middle of a byte, a BREAK); link_end ends
; a frame (after a sent one the server is about to drive the lines for its reply).
; Takes nothing. Destroys A. Keeps X, Y.
link_start
link_end
        lda #0
        sta via_ddrb
        lda via_pcr
        and #pcr_ca_bits
        ora #pcr_cb_idle
        sta via_pcr
        lda #cb1_flag
        sta via_ifr
        rts

; block_setup: the registers of a block loop for X bytes (0 for 256) at (&B6). The loop's
; index Y counts up from 256 - X and ends when it wraps round to 0, with (&BC) = (&B6) - Y, so
; that X is free to hold the PCR with ACK low; &BF holds it with ACK high.
; Gives X, Y, &BC/&BD, &BF as said. Destroys A.
block_setup
        txa
        eor #$ff
        tay
        iny                     ; Y = 256 - X (0 for X = 0)
        sty $bc
        lda block_data
        sec
        sbc $bc
        sta $bc
        lda block_data+1
        sbc #0
        sta $bd
        lda via_pcr
        ora #pcr_ack_high
        sta $bf
        and #~pcr_ack_high & $ff
        tax
        rts

; link_wait: wait for the CB1 flag, at most the time-out: link_wait_outer times 65,536 turns of
; a 13-cycle loop (the VIA access stretched by the 1 MHz bus), about 0.4 seconds each.
; C clear: the flag is set; C set: time-out. Gives A = cb1_flag. Keeps X, Y; uses the stack,
; not zero page.
link_wait
        txa
        pha
        tya
        pha
        lda #link_wait_outer
        pha
        lda #0
        pha
        tsx                     ; &0101,X: the middle count; &0102,X: the outer count
        tay                     ; Y = 0: the inner count
        lda #cb1_flag
_loop   bit via_ifr
        bne _set
        dey
        bne _loop
        dec $0101,x
        bne _loop
        dec $0102,x
        bne _loop
        sec
        bcs _out
_set    clc
_out    pla                     ; (PLA leaves C alone)
        pla
        pla
        tay
        pla
        tax
        lda #cb1_flag
        rts
