; OSGBPB, the block calls of the Oxbel ROM: bytes moved through a channel, and the title, the
; directories and the file names of the current drive. Included by channels.s.

ws_gbpb_bad = 127               ; not 0 when a block's bytes were refused: past user memory
        .cerror ws_gbpb_bad < ws_osfile + 18 || ws_gbpb_bad >= ws_spec, "ws_gbpb_bad overlaps"

; gbpb_handler: OSGBPB. Takes A = function, (X, Y) = the 13-byte control block: the channel,
; the address of the bytes (4 bytes), their count (4) and the pointer (4; for names, the index
; of the first). A = 1, 2 write bytes at the block's pointer or the channel's; 3, 4 read them
; so; 5 reads the title, boot option and drive; 6 the current drive and directory; 7 the
; library's; 8 the names of the current directory, each a length byte and the characters.
; After A = 1 to 4 and 8 the block holds the address after what was moved, the count not
; moved and the new pointer (or next index); C set when not everything asked for was moved.
; Bytes that would land past user memory (&8000) are refused with "Bad address". Keeps A, X,
; Y.
gbpb_handler
        cmp #0
        beq _none
        cmp #9
        bcc _ours
_none   rts
_ours   pha
        stx ptr
        sty ptr+1
        txa
        pha
        tya
        pha
        jsr ws_set
        jsr session_ensure
        ldy #ws_gbpb_bad
        lda #0
        sta (ws),y
        tsx
        lda $0103,x
        sta fn
        cmp #3
        bcc gbpb_write
        cmp #5
        bcc gbpb_read
        cmp #8
        beq gbpb_read
        jsr gbpb_request        ; 5 to 7: one data reply
        jsr recv_header
        jsr gbpb_data
        jsr exchange_end
        jsr gbpb_checked
        clc
        jmp fsc_done

; gbpb_read: A = 3, 4 and 8: the control block, then the bytes or names, the result block and
; the carry.
gbpb_read
        jsr gbpb_request
        jsr gbpb_send_block
        jsr recv_header
        jsr gbpb_data
        jmp gbpb_result

; gbpb_write: A = 1 and 2: the control block and the bytes, once the channel is known to be
; open, then the result block and the carry. The bytes must lie in the 64 KB of memory.
gbpb_write
        clc                     ; the end: address + count
        ldy #1
        lda (ptr),y
        ldy #5
        adc (ptr),y
        sta rtype
        ldy #2
        lda (ptr),y
        ldy #6
        adc (ptr),y
        tax
        ldy #7
        lda (ptr),y
        adc #0
        ldy #8
        ora (ptr),y
        beq _ok
        cmp #1                  ; &10000 at most
        bne _bad
        txa
        ora rtype
        bne _bad
_ok     ldy #0
        lda (ptr),y
        tay
        jsr channel_check
        jsr gbpb_request
        jsr gbpb_send_block
        ldy #1
        lda (ptr),y
        sta data
        iny
        lda (ptr),y
        sta data+1
        ldy #5
        lda (ptr),y
        sta count
        iny
        lda (ptr),y
        sta count+1
        iny
        lda (ptr),y
        sta count+2
        jsr send_frame
        jmp gbpb_result
_bad    lda #err_bad_address
        ldx #0
        jmp server_error

; gbpb_result: read the result block into the control block and the carry byte, end the
; exchange and return from OSGBPB with C set when the byte is 1.
gbpb_result
        jsr recv_small
        ldx #11
_copy   txa
        clc
        adc #ws_reply
        tay
        lda (ws),y
        pha
        txa
        tay
        iny
        pla
        sta (ptr),y
        dex
        bpl _copy
        jsr recv_byte_reply
        jsr exchange_end
        jsr gbpb_checked
        ldy #ws_byte
        lda (ws),y
        lsr a
        jmp fsc_done

; gbpb_request: start an exchange and send OSGBPB fn. Destroys A, X, Y.
gbpb_request
        lda #12
        ldx fn
        jmp request2

; gbpb_send_block: send the 13 bytes of the control block at (ptr). Destroys A, X, Y.
gbpb_send_block
        lda ptr
        sta data
        lda ptr+1
        sta data+1
        lda #13
        jsr count_a
        jmp send_frame

; gbpb_data: read the data reply whose header has been read to the address in the control
; block at (ptr). Bytes that would pass &7FFF are read and dropped, and ws_gbpb_bad set.
; Destroys A, X, Y, data, count.
gbpb_data
        ldy #1
        lda (ptr),y
        sta data
        iny
        lda (ptr),y
        sta data+1
        jsr past_user_memory    ; the end, data + count, may be &8000 at most
        bcs _bad
        jmp recv_data
_bad    ldy #ws_gbpb_bad
        lda #1
        sta (ws),y
_drop   lda count
        ora count+1
        ora count+2
        beq _end
        jsr rx
        jsr count_down
        jmp _drop
_end    jmp link_end

; gbpb_checked: raise "Bad address" when gbpb_data refused the bytes; the exchange is over,
; its frames all read. Destroys A, X, Y.
gbpb_checked
        ldy #ws_gbpb_bad
        lda (ws),y
        bne _bad
        rts
_bad    lda #err_bad_address
        ldx #0
        jmp server_error
