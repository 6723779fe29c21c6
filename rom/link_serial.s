; The RS423 link driver: the BBC's serial port, 19200 baud, 8 data bits, no parity, 1 stop bit,
; with RTS/CTS flow control. The interface is described in link.s.
;
; The driver polls the 6850 ACIA with interrupts disabled (the common code runs each exchange
; so), rather than using the MOS's interrupt-driven RS423 buffer, for three reasons:
; - the MOS issues the boot service call with interrupts disabled, so its buffer would never
;   fill while the ROM talks to the server at BREAK;
; - while RS423 input is not selected, the MOS rewrites the ACIA's control register from its
;   100 Hz interrupt (RTS off, receive interrupt off), which would stop the server sending;
; - it is as fast: on an emulated Model B both this driver and a loop reading the MOS's buffer
;   (*FX2,2, then OSBYTE &91) took 16 KB at the rate the other end sent it, 1,745 bytes a
;   second, and the ROM's own work is about 110 of the 1,146 cycles between two bytes.
; The price is the MOS's clock, which stands still while an exchange runs.
; Flow control is the ACIA's own: its /CTS input holds the transmitter (TDRE stays clear) while
; the server cannot take more, and its RTS output, driven from the control register, tells the
; server to send only while link_recv is ready for a byte.

acia_control = $fe08            ; 6850 control register (write)
acia_status  = $fe08            ; 6850 status register (read)
acia_data    = $fe09            ; 6850 transmit/receive data register
serial_ula   = $fe10            ; serial ULA control register (write)
mos_acia_control = $0250        ; the MOS's copy of the control register (OSBYTE &C0)

; Control register values: counter divide 64 (the ULA gives 64 times the baud rate), 8 bits, no
; parity, 1 stop bit, no interrupts; RTS low (send to us) or high (hold off).
acia_rts_on  = %00010110
acia_rts_off = %01010110
acia_reset   = %00000011
; Serial ULA: RS423 (not the cassette), receive and transmit at 19200 baud.
ula_rs423_19200 = %01000000

status_rdrf = %00000001         ; a byte has been received
status_tdre = %00000010         ; the transmit data register is empty (and /CTS is low)

; Time-out of one byte: link_wait_init's outer count times 65,536 turns of a 16-cycle loop,
; about half a second each at 2 MHz.
link_wait_outer = 5

link_name
        .null "RS423"

; The server sends its bytes unasked, as fast as RTS lets it (link.s).
link_asks = 0

; The driver's state in the workspace: not 0 after a time-out, until link_start has drained
; what the server may still have been sending.
serial_stale = link_state

; link_drain_outer: link_start drains until no byte has come for this many times 256 turns of
; a 16-cycle loop (about 30 ms, some 60 byte times).
link_drain_outer = 15

; link_start: reset the ACIA, select RS423 at 19200 baud and hold the server off. After a
; time-out the rest of the reply that was given up on is read and dropped first, so that it is
; not taken for the next one.
; Takes nothing. Destroys A. Keeps X, Y.
link_start
        lda #acia_reset
        sta acia_control
        lda #ula_rs423_19200
        sta serial_ula
        lda #acia_rts_off
        sta acia_control
        lda acia_status         ; reading status then data clears a stale byte and its errors
        lda acia_data
        tya
        pha
        ldy #serial_stale
        lda (ws),y
        beq _done
        lda #0
        sta (ws),y
        lda #acia_rts_on
        sta acia_control
_quiet  lda #0
        sta $bc
        lda #link_drain_outer
        sta $bd
_wait   lda acia_status
        lsr a
        bcs _drop
        dec $bc
        bne _wait
        dec $bd
        bne _wait
        lda #acia_rts_off
        sta acia_control
_done   pla
        tay
        rts
_drop   lda acia_data
        jmp _quiet

; link_stale: note a time-out: the server may still send the rest of a reply. Keeps X, Y.
; Destroys A.
link_stale
        tya
        pha
        ldy #serial_stale
        lda #1
        sta (ws),y
        pla
        tay
        rts

; link_wait_init: set the time-out counter &BC-&BE.
; Takes nothing. Keeps A, X, Y.
link_wait_init
        pha
        lda #0
        sta $bc
        sta $bd
        lda #link_wait_outer
        sta $be
        pla
        rts

; link_send: send the byte in A once the transmit register is empty and CTS is asserted.
; Keeps A, X, Y. C clear: sent; C set: time-out.
link_send
        jsr link_wait_init
        pha
_wait   lda acia_status
        and #status_tdre
        bne _go
        dec $bc
        bne _wait
        dec $bd
        bne _wait
        dec $be
        bne _wait
        jsr link_stale
        pla
        sec
        rts
_go     pla
        sta acia_data
        clc
        rts

; link_recv: assert RTS and wait for one byte.
; C clear: A = the byte; C set: time-out. Keeps X, Y.
link_recv
        lda #acia_rts_on
        sta acia_control
        jsr link_wait_init
_wait   lda acia_status
        lsr a                   ; RDRF into C
        bcs _got
        dec $bc
        bne _wait
        dec $bd
        bne _wait
        dec $be
        bne _wait
        jsr link_stale
        sec
        rts
_got    lda acia_data
        clc
        rts

; link_end: let the last byte sent leave the transmit register (unless a time-out has just
; shown that it cannot), then give the ACIA back the control value the MOS keeps for it: RTS
; high, which holds the server off until the next link_recv, unless RS423 input is in use by
; the MOS, whose receive interrupt then goes on working.
; Destroys A. Keeps X, Y.
link_end
        tya
        pha
        ldy #serial_stale
        lda (ws),y
        bne _idle
        jsr link_wait_init
_wait   lda acia_status
        and #status_tdre
        bne _idle
        dec $bc
        bne _wait
        dec $bd
        bne _wait
        dec $be
        bne _wait
_idle   pla
        tay
        lda mos_acia_control
        sta acia_control
        rts

; link_send_block: send X bytes (1 to 255, or 0 for 256) from (&B6) on, a link_send each.
; C clear: sent; C set: time-out. Destroys A, X, Y. Keeps &B6/&B7.
link_send_block
        ldy #0
_next   lda ($b6),y
        jsr link_send
        bcs _out
        iny
        dex
        bne _next
_out    rts

; link_recv_block: receive X bytes (1 to 255, or 0 for 256) to (&B6) on, a link_recv each.
; C clear: received; C set: time-out. Destroys A, X, Y. Keeps &B6/&B7.
link_recv_block
        ldy #0
_next   jsr link_recv
        bcs _out
        sta ($b6),y
        iny
        dex
        bne _next
_out    rts
