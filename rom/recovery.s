; Oxbel ROM: getting the link back in step after an exchange that did not end (BREAK or ESCAPE
; in the middle of a frame), and ESCAPE during a long transfer. Included by oxbel.s.
;
; The protocol has no way to call off a frame. A reply cut short goes on arriving: the next
; exchange reads and drops it first. A request frame cut short leaves the server waiting for
; the rest, taking whatever comes next as its data, until its own time-out (LinkTimeout, 5
; seconds unless set) gives the frame up: the next exchange first keeps the link quiet for
; longer than that. ws_cut keeps what was under way across BREAK: bit 0 while an exchange runs,
; bit 1 while a request frame is being sent.

cut_exchange = 1
cut_request  = 2

; link_wait_out: keep the link quiet for this many of the driver's byte time-outs (some 2.6 s
; each on RS423), dropping anything that arrives, after a request frame was cut short.
cut_request_quiet = 3

; recover: the start of every exchange. When the last one did not end, the link is brought
; back in step first (see above); then this exchange is marked as under way.
; Destroys A, X. Keeps Y.
recover
        tya
        pha
        ldy #ws_cut
        lda (ws),y
        beq _mark
        ldx #1                  ; a reply cut short: quiet for one time-out is enough
        and #cut_request
        beq +
        ldx #cut_request_quiet
+       jsr link_start          ; ws_cut is kept until the link is quiet, for a BREAK meanwhile
_quiet  jsr link_recv           ; whatever still comes is dropped
        bcc _quiet
        dex
        bne _quiet
        jsr link_end
_mark   ldy #ws_cut
        lda #cut_exchange
        sta (ws),y
        pla
        tay
        rts

; cut_set, cut_clear: ws_cut := ws_cut OR A, ws_cut := ws_cut AND NOT A.
; Keep X, Y. Destroy A.
cut_set
        sty rtype
        ldy #ws_cut
        ora (ws),y
        sta (ws),y
        ldy rtype
        rts
cut_clear
        sty rtype
        eor #$ff
        ldy #ws_cut
        and (ws),y
        sta (ws),y
        ldy rtype
        rts

; escape_check: called every 256 bytes of a frame. The MOS, whose interrupts are off during an
; exchange, cannot see ESCAPE: the key is read from the keyboard itself. Held, the transfer is
; given up (ws_cut tells the next exchange what to put right), and once the key is let go the
; error Escape is raised. Keeps A, X, Y when ESCAPE is not held.
escape_check
        pha
        txa
        pha
        tya
        pha
        jsr escape_held
        beq _held
        pla
        tay
        pla
        tax
        pla
        rts
_held   jsr link_end
_wait   jsr escape_held         ; until the key is let go: the MOS is not to take it for a
        beq _wait               ; new ESCAPE
        lda saved_p             ; the caller's interrupt flag, the exchange left unended
        pha
        plp
        lda #$7e                ; acknowledge an ESCAPE the MOS may have seen all the same
        jsr osbyte
        lda #err_escape
        jmp rom_error

; escape_held: Z set while ESCAPE is held. Destroys A, X, Y.
escape_held
        lda #$81                ; INKEY(-113): ESCAPE
        ldx #$8f
        ldy #$ff
        jsr osbyte
        inx
        rts
