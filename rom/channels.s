; The channel calls of the Oxbel ROM: OSFIND, OSBGET, OSBPUT, OSARGS and OSGBPB, carried to
; the server's channels (160 to 175). Included by oxbel.s, whose exchanges and frames they use.

; find_handler: OSFIND. A = 0: close channel Y (0: all); otherwise open the file named at
; (X, Y) with the mode in A's top bits. Gives A = the channel (0: not found) when opening.
; Keeps X, Y.
find_handler
        pha
        txa
        pha
        tya
        pha
        jsr ws_set
        jsr session_ensure
        tsx
        lda $0103,x
        beq _close
        lda $0102,x
        sta text_ptr
        lda $0101,x
        sta text_ptr+1
        ldy #0
        jsr read_spec
        tsx
        lda $0103,x
        ldy #ws_req+1
        sta (ws),y
        lda #13
        jsr request_spec2
        jsr recv_byte_reply
        jsr exchange_end
        tsx
        sta $0103,x
        jmp fsc_done
_close  lda $0101,x
        ldy #ws_req+2
        sta (ws),y
        lda #13
        ldx #0
        jsr request3
        jsr recv_small
        jsr exchange_end
        jmp fsc_done

; bget_handler: OSBGET of channel Y. Gives A = the byte, C set at the end of the file.
; Keeps X, Y.
bget_handler
        txa
        pha
        tya
        pha
        jsr ws_set
        jsr session_ensure
        tsx
        lda $0101,x
        tax
        lda #10
        jsr request2
        jsr recv_byte_reply     ; one byte, or two at the end: &FE and the carry
        sta fn
        jsr exchange_end
        cpx #2
        pla
        tay
        pla
        tax
        lda fn
        rts

; bput_handler: OSBPUT of A to channel Y. Keeps A, X, Y.
bput_handler
        pha
        txa
        pha
        tya
        pha
        jsr ws_set
        jsr session_ensure
        tsx
        lda $0103,x
        ldy #ws_req+2
        sta (ws),y
        lda $0101,x
        tax
        lda #11
        jsr request3
        jsr recv_small
        jsr exchange_end
        jmp fsc_done

; args_handler: OSARGS. Y = 0: A = 0 gives the filing system number; A = 1 puts the address
; of the last *RUN's command tail at X. The channel functions are not yet carried.
; Keeps X, Y.
args_handler
        cpy #0
        bne _done
        cmp #1
        beq _tail
        cmp #0
        bne _done
        txa
        pha
        jsr ws_set
        ldy #ws_fsnum
        lda (ws),y
        sta fn
        pla
        tax
        ldy #0
        lda fn
        rts
_tail   txa
        pha
        jsr ws_set
        pla
        tax
        ldy #ws_tail
        lda (ws),y
        sta 0,x
        iny
        lda (ws),y
        sta 1,x
        lda #0
        sta 2,x
        sta 3,x
        ldy #0
        lda #1
_done   rts

; gbpb_handler: OSGBPB, not yet carried.
gbpb_handler
        rts

