; The user port link driver: the parallel cable between the BBC's user port and a PC's
; parallel port, wired as the README's table shows (PB0-PB7 to the data lines D0-D7, the PC's
; STROBE to CB1, CB2 to the PC's ACK). Chosen when the ROM is assembled: LINK="parallel".
;
; Each byte is one round of the server's handshake, whichever way it goes:
;   the BBC pulls ACK (CB2) low: it has a byte on the lines, or is ready for one;
;   the server pulses STROBE (CB1): it has seen ACK low, and put its byte on the lines;
;   the BBC raises ACK: its byte is on the lines, or it has taken the server's;
;   the server pulses STROBE again: it has taken the byte, or seen that the BBC has it.
; Between bytes ACK is high. The data lines are the server's from the link_end of a sent frame
; to the next link_send. The protocol has no handshake for turning them round: a server that
; starts its reply at once drives them for the few microseconds between the last strobe of the
; request and link_end, so link_end turns them round before anything else.
;
; The driver reads the CB1 flag in the user VIA's interrupt flag register and clears it itself
; (writing it back, or by the port B access that takes a byte) before each move of ACK that
; lets the next strobe come, so that the two strobes of a byte are never taken for one. It
; never enables an interrupt of the VIA: the common code runs each exchange with interrupts
; disabled, and link_end clears the CB1 flag, so neither the MOS's handler for the user VIA nor
; one that a program has installed on CB1 (a mouse, say) is entered for the strobes.
;
; CB2 is a manual output (PCR bits 7-5 = 11x), CB1 active on its falling edge (the start of a
; strobe); the PCR's low four bits (CA1 and CA2, the printer's) are kept as the MOS set them.
;
; The data of a frame go through the block routines (link_send_block, link_recv_block), whose
; loops are as short as the handshake lets them be. Each byte needs six accesses to the VIA:
; the two moves of ACK (PCR writes), a look at the CB1 flag for each strobe (IFR reads), the
; clearing of the flag after each strobe (an IFR write, and the port B access that moves the
; byte). Each access is stretched to a whole cycle of the 1 MHz bus, which also puts the next
; instruction in step with that bus: with the byte's load or store, the index and the two
; tests, a byte takes 54 cycles received and 56 sent on the test kit's 6502 at 2 MHz
; (bench_kit6502), some 35 KB a second; a loop of link_recv or link_send calls takes 96 or 100.
; Unrolling the loops would save one or two cycles a byte. Neither of CB2's automatic modes
; helps: in handshake mode a write of port B would pull ACK low and clear the flag at once, but
; the first strobe would raise ACK again, so that the server sends the second strobe at once
; and the two strobes of a byte could not be told apart without a race. The handshake mode
; suits a handshake of one strobe a byte instead (link_parallel_onestrobe.s), which a server
; speaks only when it is set to.
;
; The registers, link_start, link_end, block_setup and link_wait are in parallel_port.s.
;
; Zero page: &BC-&BF, by the block routines only. Workspace: none.

link_name
        .null "Parallel"

; link_send: send the byte in A.
; Keeps A, X, Y. C clear: sent; C set: time-out (ACK may be left low; link_end raises it).
link_send
        sta via_orb             ; the byte into port B (clears the CB1 flag)
        pha
        lda #$ff
        sta via_ddrb            ; the lines out: the byte is on them
        lda via_pcr
        and #~pcr_ack_high & $ff
        sta via_pcr             ; ACK low: a byte to send
        lda #cb1_flag
        bit via_ifr
        bne _first
        bit via_ifr
        bne _first
        jsr link_wait
        bcs _fail
_first  sta via_ifr             ; A = cb1_flag: the first strobe is taken
        lda via_pcr
        ora #pcr_ack_high
        sta via_pcr             ; ACK high: the byte is there to be read
        lda #cb1_flag
        bit via_ifr
        bne _done
        bit via_ifr
        bne _done
        jsr link_wait
        bcs _fail
_done   pla                     ; the second strobe: the server has the byte
        clc
        rts
_fail   pla
        sec
        rts

; link_recv: receive one byte.
; C clear: A = the byte; C set: time-out, A undefined (ACK may be left low; link_end raises
; it). Keeps X, Y.
link_recv
        lda #cb1_flag
        sta via_ifr             ; the last strobe of the byte before is taken
        lda via_pcr
        and #~pcr_ack_high & $ff
        sta via_pcr             ; ACK low: ready for a byte
        lda #cb1_flag
        bit via_ifr
        bne _byte
        bit via_ifr
        bne _byte
        jsr link_wait
        bcs _fail
_byte   lda via_orb             ; the byte (clears the CB1 flag)
        pha
        lda via_pcr
        ora #pcr_ack_high
        sta via_pcr             ; ACK high: the byte is taken
        lda #cb1_flag
        bit via_ifr
        bne _done
        bit via_ifr
        bne _done
        jsr link_wait
        bcs _drop
_done   pla                     ; the second strobe: the server saw it
        clc
        rts
_drop   pla
_fail   sec
        rts

; link_send_block: send X bytes (1 to 255, or 0 for 256) from (&B6) on: the driver's own loop
; for the data of a frame. C clear: sent; C set: time-out. Destroys A, X, Y, &BC-&BF.
; Keeps &B6/&B7.
link_send_block
        jsr block_setup
        lda #$ff
        sta via_ddrb
_byte   lda ($bc),y
        sta via_orb             ; the byte on the lines (clears the CB1 flag)
        stx via_pcr             ; ACK low
        lda #cb1_flag
        bit via_ifr
        beq _wait1
_first  sta via_ifr
        lda $bf
        sta via_pcr             ; ACK high
        lda #cb1_flag
        bit via_ifr
        beq _wait2
_next   iny
        bne _byte
        clc
        rts
_wait1  bit via_ifr             ; the waits, out of the loop's way: a second look, then
        bne _first              ; link_wait
        jsr link_wait
        bcc _first
        rts
_wait2  bit via_ifr
        bne _next
        jsr link_wait
        bcc _next
        rts

; link_recv_block: receive X bytes (1 to 255, or 0 for 256) to (&B6) on, as link_recv would
; one by one. C clear: received; C set: time-out. Destroys A, X, Y, &BC-&BF. Keeps &B6/&B7.
link_recv_block
        jsr block_setup
        lda #cb1_flag
_byte   sta via_ifr             ; A = cb1_flag: the last strobe of the byte before is taken
        stx via_pcr             ; ACK low
        bit via_ifr
        beq _wait1
_got    lda via_orb             ; the byte (clears the CB1 flag)
        sta ($bc),y
        lda $bf
        sta via_pcr             ; ACK high
        lda #cb1_flag
        bit via_ifr
        beq _wait2
_next   iny
        bne _byte
        clc
        rts
_wait1  bit via_ifr
        bne _got
        jsr link_wait
        bcc _got
        rts
_wait2  bit via_ifr
        bne _next
        jsr link_wait
        bcc _next
        rts

        .include "parallel_port.s"
