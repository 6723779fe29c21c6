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
        tsx
        lda $0101,x
        jsr forget_handle
        jmp fsc_done

; forget_handle: after channel A was closed (0: all of them), the MOS's spool and exec files
; are forgotten if they were on it, so that the MOS does not go on writing to a closed
; channel (each error it then printed would be spooled again, without end).
; Destroys A, X, Y, fn, rtype.
forget_handle
        sta fn
        lda #$c7                ; the spool file
        jsr _forget
        lda #$c6                ; the exec file
_forget sta rtype
        ldx #0                  ; read the handle
        ldy #$ff
        jsr osbyte
        txa
        beq _done
        lda fn
        beq _clear
        cpx fn
        bne _done
_clear  lda rtype
        ldx #0
        ldy #0
        jsr osbyte
_done   rts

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

; args_handler: OSARGS. Takes A = function, X = a 4-byte block in zero page, Y = channel.
; Y = 0: A = 0 gives the filing system number in A; A = 1 puts the address of the last
; *RUN's command tail at X; A = &FF writes every channel back to the host.
; Y = a channel: A = 0 reads the pointer to X, 1 writes it from X, 2 reads the extent, 3
; writes it, 4 reads the allocation (the extent in whole 256-byte sectors), &FF writes the
; channel back. Other functions do nothing. Keeps A (but for A = 0, Y = 0), X, Y.
args_handler
        cpy #0
        bne args_channel
        cmp #1
        beq _tail
        cmp #$ff
        beq args_channel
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

; args_channel: the functions the server carries (A = 0 to 4 and &FF), with the caller's
; A, X, Y as args_handler takes them.
args_channel
        cmp #5
        bcc _ours
        cmp #$ff
        beq _ours
        rts
_ours   pha
        stx ptr                 ; the block in zero page
        txa
        pha
        tya
        pha
        jsr ws_set
        jsr session_ensure
        tsx
        lda $0103,x
        cmp #1
        beq _write
        cmp #3
        beq _write
        cmp #$ff
        beq _flush
        cmp #4
        bne +
        lda #2                  ; the allocation comes from the extent
+       jsr args_request
        jsr recv_small          ; the 4 bytes of the value
        jsr exchange_end
        ldy #ws_reply
        ldx ptr
_copy   lda (ws),y
        sta 0,x
        inx
        iny
        cpy #ws_reply+4
        bne _copy
        tsx
        lda $0103,x
        cmp #4
        bne _end
        ldx ptr                 ; up to a whole sector
        lda 0,x
        beq _end
        lda #0
        sta 0,x
        inc 1,x
        bne _end
        inc 2,x
        bne _end
        inc 3,x
        jmp _end
_write  tsx
        lda $0101,x
        tay
        jsr channel_check
        tsx
        lda $0103,x
        jsr args_request
        lda ptr                 ; the value frame: the 4 bytes at X
        sta data
        lda #0
        sta data+1
        lda #4
        jsr count_a
        jsr send_frame
        jmp _reply
_flush  jsr args_request
_reply  jsr recv_small          ; an empty reply
        jsr exchange_end
_end    jmp fsc_done

; args_request: start an exchange and send OSARGS A of the channel stacked as the caller's Y
; by args_channel (a JSR above it). Destroys A, X, Y.
args_request
        tsx
        pha
        lda $0103,x
        ldy #ws_req+2
        sta (ws),y
        pla
        tax
        lda #9
        jmp request3

; channel_check: raise the server's "Channel" error unless channel Y is open: the server
; reads a value or data frame only after a good channel, and a frame it does not read would be
; taken for the next request. Destroys A, X, Y.
channel_check
        ldx #2                  ; read the extent
        ; falls through

; channel_request: start an exchange of OSARGS X of channel Y, and read its 4-byte reply.
; Destroys A, X, Y.
channel_request
        tya
        ldy #ws_req+2
        sta (ws),y
        lda #9
        jsr request3
        jsr recv_small
        jmp exchange_end

        .include "blocks.s"
