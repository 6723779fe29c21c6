; Oxbel ROM: the commands carried out through the MOS's own file calls, which come back to this
; filing system: *CLOSE, *CREATE, *TYPE, *DUMP, and *ENABLE. Included by commands.s's includer.
; Each takes Y = the position of its argument at (text_ptr) and ends through command_done.

osfind  = $ffce
ws_dump    = 96                 ; 8 bytes: the bytes of a line of *DUMP
ws_dump_n  = 104                ; how many of them were read
ws_dump_at = 105                ; 3 bytes: the offset of the line in the file
osbget  = $ffd7
escape_flag = $ff               ; bit 7 set by the MOS when ESCAPE is pressed

; *CLOSE: close every open file.
cmd_close
        lda #0
        tay
        jsr osfind
        jmp command_done

; *ENABLE: nothing here asks to be enabled first; taken, for programs that send it.
cmd_enable
        jmp command_done

; *CREATE <filename> <length>: a file of that length (hexadecimal), its bytes zero, its load and
; execution addresses 0. A length that is not a hexadecimal number is a syntax error.
cmd_create
        jsr need_argument
        jsr osfile_block_name   ; the name, and the rest of the block cleared
_name   lda (text_ptr),y        ; past the name and the spaces after it
        cmp #' '+1
        bcc _space
        iny
        bne _name
_space  lda (text_ptr),y
        cmp #' '
        bne +
        iny
        bne _space
+       jsr need_argument
        ldx #0                  ; digits read
_digit  lda (text_ptr),y
        cmp #' '+1
        bcc _end
        jsr hex_value
        bcs _bad
        sty fn
        pha
        ldy #4                  ; end := end * 16 + the digit (24 bits)
_shift  tya
        pha
        ldy #ws_osfile+14
        lda (ws),y
        asl a
        sta (ws),y
        iny
        lda (ws),y
        rol a
        sta (ws),y
        iny
        lda (ws),y
        rol a
        sta (ws),y
        bcs _big
        pla
        tay
        dey
        bne _shift
        pla
        ldy #ws_osfile+14
        ora (ws),y
        sta (ws),y
        ldy fn
        iny
        inx
        bne _digit
_big    pla
        pla
_bad    pla                     ; the command number, for its syntax
        tax
        lda #err_syntax
        jmp server_error
_end    txa
        beq _bad
        lda #7
        ldx #ws_osfile
        ldy ws+1
        jsr osfile
        jmp command_done

; hex_value: A = the value of the hexadecimal digit in A (either case), C clear; C set when A is
; not one. Keeps X, Y.
hex_value
        cmp #'0'
        bcc _not
        cmp #'9'+1
        bcc _num
        and #$df
        cmp #'A'
        bcc _not
        cmp #'F'+1
        bcs _not
        sbc #'A'-10-1           ; C is clear here
        clc
        rts
_num    sbc #'0'-1              ; C is clear here
        clc
        rts
_not    sec
        rts

; osfile_block_name: the ROM's OSFILE block at ws_osfile: the name at (text_ptr),Y, every
; address and length 0. Keeps Y. Destroys A.
osfile_block_name
        tya
        pha
        clc
        adc text_ptr
        ldy #ws_osfile
        sta (ws),y
        lda text_ptr+1
        adc #0
        iny
        sta (ws),y
        lda #0
_clear  iny
        sta (ws),y
        cpy #ws_osfile+17
        bne _clear
        pla
        tay
        rts

; *TYPE <filename>: the file's bytes as text; *DUMP <filename>: its bytes in hexadecimal and as
; characters, eight to a line after their offset. ESCAPE stops either.
cmd_type
        lda #0
        beq show_command
cmd_dump
        lda #1
show_command
        tax
        jsr need_argument
        txa
        pha                     ; 0 TYPE, 1 DUMP
        jsr open_named          ; A = the channel
        pha
        lda #0                  ; the offset of the line, for DUMP
        ldy #ws_dump_at
        sta (ws),y
        iny
        sta (ws),y
        iny
        sta (ws),y
        tsx
        lda $0102,x
        bne _dump
_type   jsr escape_stop
        tsx
        ldy $0101,x
        jsr osbget
        bcs _close
        jsr osasci
        jmp _type
_dump   jsr escape_stop
        jsr dump_line
        bcc _dump
_close  pla
        tay
        lda #0
        jsr osfind
        jsr osnewl
        pla
        jmp command_done

; open_named: open the file named at (text_ptr),Y for input; A = the channel. "Not found"
; when there is no such file. Destroys X, Y.
open_named
        tya
        clc
        adc text_ptr
        tax
        lda text_ptr+1
        adc #0
        tay
        lda #$40
        jsr osfind
        tax
        bne +
        lda #err_not_found
        jmp server_error        ; X = 0
+       rts

; escape_stop: with the channel on the stack above escape_stop's caller's return: when ESCAPE
; has been pressed, close it, acknowledge the ESCAPE and raise the error Escape.
; Destroys A, X, Y.
escape_stop
        bit escape_flag
        bmi +
        rts
+       tsx
        ldy $0103,x
        lda #0
        jsr osfind
        lda #$7e
        jsr osbyte
        lda #err_escape
        jmp rom_error

; dump_line: one line of *DUMP from the channel on the stack above dump_line's caller's
; return: the offset (6 digits), up to eight bytes, the same as characters ("." for the
; unprintable). C set at the end of the file (the line then holds what was left, maybe none).
; Destroys A, X, Y.
dump_line
        ldy #ws_dump_n
        lda #0
        sta (ws),y
_read   tsx
        ldy $0103,x
        jsr osbget
        bcs _got
        pha
        ldy #ws_dump_n
        lda (ws),y
        clc
        adc #ws_dump
        tay
        pla
        sta (ws),y
        ldy #ws_dump_n
        lda (ws),y
        clc
        adc #1
        sta (ws),y
        cmp #8
        bne _read
        clc
_got    php                     ; C: the end came
        ldy #ws_dump_n
        lda (ws),y
        bne _line
        plp
        sec                     ; nothing left: no line
        rts
_line   ldy #ws_dump_at+2
_at     lda (ws),y
        jsr print_hex
        dey
        cpy #ws_dump_at
        bcs _at
        ldx #0
_hex    lda #' '
        jsr oswrch
        jsr dump_byte
        bcs _blank
        jsr print_hex
        jmp _next
_blank  lda #' '
        jsr oswrch
        jsr oswrch
_next   inx
        cpx #8
        bne _hex
        lda #' '
        jsr oswrch
        ldx #0
_char   jsr dump_byte
        bcs _done
        cmp #' '
        bcc _dot
        cmp #127
        bcc +
_dot    lda #'.'
+       jsr oswrch
        inx
        bne _char
_done   jsr osnewl
        ldy #ws_dump_at         ; the offset of the next line
        lda (ws),y
        clc
        adc #8
        sta (ws),y
        ldx #2
_carry  iny
        lda (ws),y
        adc #0
        sta (ws),y
        dex
        bne _carry
        plp
        rts

; dump_byte: A = byte X of the line being dumped, C clear; C set past the bytes read.
; Keeps X. Destroys Y.
dump_byte
        txa
        ldy #ws_dump_n
        cmp (ws),y
        bcs _past
        adc #ws_dump            ; C is clear here
        tay
        lda (ws),y
_past   rts

; print_hex: print A as two hexadecimal digits. Destroys A. Keeps X, Y.
print_hex
        pha
        lsr a
        lsr a
        lsr a
        lsr a
        jsr _digit
        pla
        and #$0f
_digit  cmp #10
        bcc +
        adc #'A'-10-'0'-1       ; C is set here
+       adc #'0'
        jmp oswrch
