; Oxbel ROM: getting the link back in step after an exchange that did not end (BREAK or ESCAPE
; in the middle of a frame), and ESCAPE during a long transfer. Included by oxbel.s.
;
; The protocol has no way to call off a frame. A reply cut short goes on arriving: the next
; exchange reads and drops it first. A request frame cut short leaves the server waiting for
; the rest, taking whatever comes next as its data, until its own time-out (LinkTimeout, 5
; seconds unless set) gives the frame up: the next exchange first keeps the link quiet for
; longer than that. ws_cut keeps what was under way across BREAK: bit 0 while an exchange runs,
; bit 1 while a request frame is being sent, bit 2 when ESCAPE cut a received frame where the
; bytes it still had to bring are known (ws_cut_count).
;
; Where each byte comes only when the BBC asks for it (link_asks, the parallel cable), the
; server answers every byte asked for, idle or not: its idle lines read &FF, which a request
; frame skips before its sync byte. Reading until nothing comes would never end, and asking
; is not keeping quiet. There a reply cut at a known place is dropped by its count and the
; frames that follow it, up to a byte that begins no frame; a request cut short, or a reply cut
; where the count is not known (BREAK), is waited out with ACK left high.

cut_exchange = 1
cut_request  = 2
cut_counted  = 4

; After a request frame was cut short, the link is kept quiet for this many of the driver's
; byte time-outs (some 2.6 s each on RS423), dropping anything that arrives.
cut_request_quiet = 3

; Where the BBC asks for each byte, the link is kept quiet by asking for nothing: for
; quiet_outer times 65,536 turns of a 5-cycle loop (0.16 s each at 2 MHz), about 7.9 s.
quiet_outer = 48

; recover: the start of every exchange. When the last one did not end, the link is brought
; back in step first (see above); then this exchange is marked as under way. The link is left
; ended (link_end); count is kept.
; Destroys A, X. Keeps Y.
recover
        tya
        pha
        ldy #ws_cut
        lda (ws),y
        beq _mark
    .if link_asks != 0
        ldx #2                  ; count is the caller's: kept on the stack meanwhile
-       lda count,x
        pha
        dex
        bpl -
        lda (ws),y
        and #cut_request | cut_counted
        cmp #cut_counted
        bne _quiet              ; a request cut short, or a reply cut at a place not known
        lda (ws),y
        and #~cut_counted & $ff ; a BREAK while the rest is dropped leaves the place unknown
        sta (ws),y
        ldy #ws_cut_count + 2
        ldx #2
-       lda (ws),y
        sta count,x
        dey
        dex
        bpl -
        jsr link_start
        jsr drop_reply
        bcc _ended
_quiet  jsr link_start          ; ACK high: nothing is asked for
        lda #quiet_outer
_outer  ldx #0
_middle ldy #0
_inner  dey
        bne _inner
        dex
        bne _middle
        sec
        sbc #1
        bne _outer
_ended  jsr link_end
        ldx #0
-       pla
        sta count,x
        inx
        cpx #3
        bne -
    .else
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
    .endif
_mark   ldy #ws_cut
        lda #cut_exchange
        sta (ws),y
        pla
        tay
        rts

    .if link_asks != 0
; drop_reply: read and drop the count bytes left of a reply frame cut short, then each whole
; frame that follows it (&AA &AA &55, the type, the length, the data), until a byte that begins
; no frame: the server has ended the reply, and its idle lines gave the byte (or it waits for
; the request's next frame). A time-out is the error of a server that does not answer (rx).
; C clear: the link is in step; C set: a frame began otherwise than the server begins one, and
; the place is lost. Destroys A, X, Y, count.
drop_reply
_data   lda count
        ora count+1
        ora count+2
        beq _frame
        jsr rx
        jsr count_down
        jmp _data
_frame  jsr rx
        cmp #$aa
        bne _idle
        jsr rx
        cmp #$aa
        bne _lost
        jsr rx
        cmp #$55
        bne _lost
        jsr rx                  ; the type
        jsr reply_length
        jmp _data
_idle   clc
        rts
_lost   sec
        rts
    .endif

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

; escape_check: called every 256 bytes of a frame, with count the bytes it has still to move.
; The MOS, whose interrupts are off during an exchange, cannot see ESCAPE: the key is read from
; the keyboard itself. Held, the transfer is given up (ws_cut and ws_cut_count tell the next
; exchange what to put right), and once the key is let go the error Escape is raised. Keeps A,
; X, Y when ESCAPE is not held.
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
        ldy #ws_cut_count       ; the bytes the frame still had to bring, for the next exchange
        ldx #0
-       lda count,x
        sta (ws),y
        iny
        inx
        cpx #3
        bne -
        lda #cut_counted
        jsr cut_set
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
