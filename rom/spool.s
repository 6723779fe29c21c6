; The *SPOOL file during a text reply. The spool file is one of the server's channels, and the
; server answers one request at a time: a character spooled while a text reply is still coming
; would start a request in the middle of the reply. So while a text reply is printed the spool
; file is held (the MOS's spool handle set to 0) and its characters kept in the buffer after
; the workspace page; when the exchange ends they are written to the file in one OSGBPB and
; the handle given back. A text longer than the buffer is spooled up to the buffer's size.

spool_pages  = 3                ; the buffer: the pages after the workspace page
ws_spool     = 111              ; the spool handle held, or 0
ws_spool_n   = 112              ; 2 bytes: the characters kept
ws_spool_cb  = 114              ; 13 bytes: the OSGBPB control block of the write
        .cerror ws_spool < ws_osfile + 18 || ws_spool_cb + 13 > ws_gbpb_bad, "the spool state overlaps"

osgbpb  = $ffd1

; spool_hold: at the start of a text reply, hold the spool file if there is one.
; Destroys A, X, Y. Keeps count.
spool_hold
        lda #$c7                ; read the spool handle
        ldx #0
        ldy #$ff
        jsr osbyte
        txa
        beq _done
        ldy #ws_spool
        lda (ws),y
        bne _done               ; held already
        txa
        sta (ws),y
        lda #0
        ldy #ws_spool_n
        sta (ws),y
        iny
        sta (ws),y
        lda #$c7                ; no spool file while the reply comes
        ldx #0
        ldy #0
        jsr osbyte
_done   rts

; spool_keep: keep the character A for the spool file while it is held. Keeps A. Destroys X,
; Y, rtype.
spool_keep
        sta rtype
        ldy #ws_spool
        lda (ws),y
        beq _done
        ldy #ws_spool_n+1
        lda (ws),y
        cmp #spool_pages
        bcs _done               ; full: the rest is not kept
        sec                     ; the page: ws + 1 + the count's high byte
        adc ws+1
        tax
        dey
        lda (ws),y
        pha                     ; the place in the page: the count's low byte
        clc
        adc #1
        sta (ws),y
        bcc +
        iny
        lda (ws),y
        adc #0
        sta (ws),y
+       pla
        tay
        lda ws+1
        pha
        stx ws+1
        lda rtype
        sta (ws),y
        pla
        sta ws+1
_done   lda rtype
        rts

; spool_flush: at the end of an exchange, write the characters kept to the spool file and give
; the MOS its spool handle back. Keeps A, X, Y, the flags and the zero page &B2-&BB.
spool_flush
        php
        pha
        tya
        pha
        ldy #ws_spool
        lda (ws),y
        beq _none
        txa
        pha
        ldx #9
_save   lda ptr,x
        pha
        dex
        bpl _save
        ldy #ws_spool
        lda (ws),y
        pha                     ; the handle
        ldy #ws_spool_cb
        sta (ws),y
        lda #0
        ldy #ws_spool
        sta (ws),y              ; not held any more: the write below is a plain one
        ldy #ws_spool_cb+1      ; the address: the buffer
        sta (ws),y
        iny
        ldx ws+1
        inx
        txa
        sta (ws),y
        lda #$ff                ; in the BBC's own memory
        iny
        sta (ws),y
        iny
        sta (ws),y
        ldy #ws_spool_n         ; the count
        lda (ws),y
        ldy #ws_spool_cb+5
        sta (ws),y
        ldy #ws_spool_n+1
        lda (ws),y
        ldy #ws_spool_cb+6
        sta (ws),y
        lda #0
        iny
        sta (ws),y
        iny
        sta (ws),y
        pla
        tax
        ldy #0
        lda #$c7                ; the spool handle back
        jsr osbyte
        lda #2
        ldx #ws_spool_cb
        ldy ws+1
        jsr osgbpb
        ldx #0
_restore
        pla
        sta ptr,x
        inx
        cpx #10
        bne _restore
        pla
        tax
_none   pla
        tay
        pla
        plp
        rts
