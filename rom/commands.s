; Oxbel ROM: the star commands of the filing system, their table and *HELP. Included by
; oxbel.s.

; Service 9, *HELP: with nothing after it names the ROM, its version and link; *HELP OXBEL
; lists the commands with their syntax, as the server gives them.
service_help
        pha
        tya
        pha
        jsr ws_set
        lda (text_ptr),y
        cmp #13
        bne _word
        jsr osnewl
        jsr print_inline
        .text "Oxbel "
        .text VERSION
        .text " ("
        .byte 0
        jsr print_link_name
        jsr print_inline
        .text ")"
        .byte 13
        .text "  OXBEL"
        .byte 13, 0
        jmp _pass
_word   lda #<own_commands
        ldx #>own_commands
        jsr match_command
        bcc _pass
        jsr osnewl
        jsr session_ensure
        lda #251
        ldx #1
        jsr request2
        jsr recv_header
        jsr print_text_reply
        jsr exchange_end
_pass   pla
        tay
        pla
        ldx romsel_copy
        rts

own_commands
        .text "OXBEL"
        .byte $80
        .word 0
        .byte 0

; --- Commands ----------------------------------------------------------------------------

; match_command: look the word at (text_ptr),Y up in a command table (A, X = its address):
; names in capitals, each followed by &80 + the command number and the handler's address
; less one; the table ends with 0. A word matches a name in full or abbreviated with ".";
; letter case does not matter. C set: found, A, X = the handler, command_number set, Y after
; the word and the spaces after it. C clear: not found, Y kept. Destroys data, fn, rtype.
match_command
        sta data
        stx data+1
        sty fn
_entry  ldy #0
        lda (data),y
        beq _none
        lda fn
        sta rtype               ; the text's position
        ldx #0                  ; characters matched
_char   ldy #0
        lda (data),y
        bmi _end_name
        ldy rtype
        lda (text_ptr),y
        cmp #'.'
        beq _abbrev
        and #$df
        ldy #0
        cmp (data),y
        bne _skip
        inx
        inc rtype
        jsr data_next
        jmp _char
_abbrev cpx #0
        beq _skip
        inc rtype               ; past the "."
_find_end
        ldy #0
        lda (data),y
        bmi _found
        jsr data_next
        jmp _find_end
_end_name
        ldy rtype               ; the word must end here
        lda (text_ptr),y
        and #$df
        cmp #'A'
        bcc _found
        cmp #'Z'+1
        bcc _skip
_found  ldy #0
        lda (data),y
        and #$7f
        sta command_number
        iny
        lda (data),y
        pha
        iny
        lda (data),y
        tax
        ldy rtype
_spaces lda (text_ptr),y
        cmp #' '
        bne _done
        iny
        bne _spaces
_done   pla
        sec
        rts
_skip   ldy #0
        lda (data),y
        bmi +
        jsr data_next
        jmp _skip
+       jsr data_next
        jsr data_next
        jsr data_next
        jmp _entry
_none   ldy fn
        clc
        rts

command_number = count+2        ; the number of the command matched

; data_next: data := data + 1. Keeps A, X, Y.
data_next
        inc data
        bne +
        inc data+1
+       rts

; The commands of the filing system, with the numbers the server's syntax texts have.
fs_commands
        .text "ACCESS"
        .byte $80 + 1
        .word cmd_access-1
        .text "COPY"
        .byte $80 + 3
        .word cmd_copy-1
        .text "COUNT"
        .byte $80 + 4
        .word cmd_count-1
        .text "DELETE"
        .byte $80 + 6
        .word cmd_delete-1
        .text "DIR"
        .byte $80 + 7
        .word cmd_dir-1
        .text "DRIVE"
        .byte $80 + 8
        .word cmd_drive-1
        .text "EX"
        .byte $80 + 11
        .word cmd_ex-1
        .text "INFO"
        .byte $80 + 12
        .word cmd_info-1
        .text "LIB"
        .byte $80 + 13
        .word cmd_lib-1
        .text "OPEN"
        .byte $80 + 14
        .word cmd_open-1
        .text "RENAME"
        .byte $80 + 16
        .word cmd_rename-1
        .text "VOL"
        .byte $80 + 19
        .word cmd_vol-1
        .text "VOLS"
        .byte $80 + 18
        .word cmd_vols-1
        .byte 0

; The command handlers take Y = the position of the argument at (text_ptr), and the command's
; number on the stack above OSFSC's stacked registers; they end through command_done.

; command_done: drop the command number and return from OSFSC.
command_done
        pla
        jmp fsc_done

; need_argument: the command's syntax error (from the server) unless there is an argument at
; (text_ptr),Y. Keeps Y.
need_argument
        lda (text_ptr),y
        cmp #13
        beq _none
        rts
_none   pla                     ; need_argument's own return
        pla
        pla                     ; the command number
        tax
        lda #err_syntax
        jmp server_error

; request_spec: start an exchange, send request A (one byte; request_spec2: A and the byte at
; ws_req+1) and the specification just read, count bytes. Destroys A, X, Y.
request_spec2
        ldx #2
        bne request_spec_n
request_spec
        ldx #1
request_spec_n
        ldy #ws_req
        sta (ws),y
        lda count
        pha
        txa
        jsr exchange_begin
        jsr send_request_frame
        pla
        jmp send_spec_a

; text_reply_end: print a text reply and end the command.
text_reply_end
        jsr recv_header
        jsr print_text_reply
        jsr exchange_end
        jmp command_done

; empty_reply_end: read an empty reply and end the command.
empty_reply_end
        jsr recv_small
        jsr exchange_end
        jmp command_done

; send_rest: send the rest of the command line from (text_ptr),Y, its CR included, as a
; frame. Destroys A, X, Y.
send_rest
        tya
        clc
        adc text_ptr
        sta data
        lda text_ptr+1
        adc #0
        sta data+1
        ldy #0
_len    lda (data),y
        iny
        cmp #13
        bne _len
        tya
        jsr count_a
        jmp send_frame

; *INFO <wildname>, *COUNT <wildname>: one specification, a text reply.
cmd_info
        lda #132
        bne spec_text_command
cmd_count
        lda #130
spec_text_command
        sta ptr
        jsr need_argument
        jsr read_spec
        lda ptr
        jsr request_spec
        jmp text_reply_end

; *EX (<dir>): the directory named (":D.C", ":D", "C"), else the current one.
cmd_ex
        ldx #ws_drive
        jsr arg_dir             ; the drive and directory, at ws_req+1 and +2
        lda #131
        ldy #3
        jsr request_n_kept
        jmp text_reply_end

; request_n_kept: request_n with ws_req+1 onwards as they are; A = the code, Y = the length.
request_n_kept
        sty count
        ldy #ws_req
        sta (ws),y
        lda count
        jsr exchange_begin
        jmp send_request_frame

; arg_dir: read a directory (":D.C", ":D" or "C") at (text_ptr),Y into ws_req+1 (drive) and
; ws_req+2 (directory), starting from the drive and directory at offset X of the workspace.
; Destroys A, X, Y.
arg_dir
        sty fn
        txa
        tay
        lda (ws),y
        pha
        iny
        lda (ws),y
        ldy #ws_req+2
        sta (ws),y
        pla
        dey
        sta (ws),y
        ldy fn
        lda (text_ptr),y
        cmp #':'
        bne _dir
        iny
        lda (text_ptr),y
        sec
        sbc #'0'
        cmp #8
        bcs _bad
        sty fn
        ldy #ws_req+1
        sta (ws),y
        ldy fn
        iny
        lda (text_ptr),y
        cmp #'.'
        bne _done
        iny
        lda (text_ptr),y
_dir    cmp #' '+1
        bcc _done
        sty fn
        ldy #ws_req+2
        sta (ws),y
        ldy fn
_done   rts
_bad    lda #err_bad_drive
        ldx #0
        jmp server_error

; *ACCESS <wildname> (L): the specification, then the attribute text.
cmd_access
        jsr need_argument
        jsr read_spec
        tya
        pha
        lda #128
        jsr request_spec
        pla
        tay
        jsr send_rest
        jmp empty_reply_end

; *COPY and *RENAME <filename> <filename>: two specifications.
cmd_copy
        lda #129
        bne two_spec_command
cmd_rename
        lda #134
two_spec_command
        sta ptr
        jsr need_argument
        jsr read_spec
        jsr need_argument
        lda count
        pha
        lda #ws_spec2
        sta fn
        jsr read_spec_at
        lda count
        pha
        ldy #ws_req
        lda ptr
        sta (ws),y
        lda #1
        jsr exchange_begin
        jsr send_request_frame
        pla
        tax
        pla
        jsr count_a
        txa
        pha
        jsr send_spec
        pla
        jsr count_a
        lda #ws_spec2
        jsr send_ws_frame
        jmp empty_reply_end

; *OPEN: the open files.
cmd_open
        lda #133
        ldy #ws_req
        sta (ws),y
        lda #1
        jsr exchange_begin
        jsr send_request_frame
        jmp text_reply_end

; *VOL (<wildname>) and *VOLS (<wildname>): the text, a text reply (and for VOL a byte
; saying whether the volume changed).
cmd_vols
        lda #136
        bne volume_command
cmd_vol
        lda #135
volume_command
        sta ptr
        tya
        pha
        ldy #ws_req
        lda ptr
        sta (ws),y
        lda #1
        jsr exchange_begin
        jsr send_request_frame
        pla
        tay
        jsr send_rest
        jsr recv_header
        jsr print_text_reply
        lda ptr
        cmp #135
        bne +
        jsr recv_small
+       jsr exchange_end
        jmp command_done

; *DELETE <filename>: OSFILE 6.
cmd_delete
        jsr need_argument
        tya
        clc
        adc text_ptr
        ldy #ws_osfile
        sta (ws),y
        lda text_ptr+1
        adc #0
        iny
        sta (ws),y
        lda #6
        ldx #ws_osfile
        ldy ws+1
        jsr osfile
        jmp command_done

; *DRIVE <drive>, *DIR (<dir>), *LIB (<dir>): the ROM keeps them and tells the server
; (request 254).
cmd_drive
        jsr need_argument
        lda (text_ptr),y
        sec
        sbc #'0'
        cmp #8
        bcs _bad
        ldy #ws_drive
        sta (ws),y
        jmp state_changed
_bad    lda #err_bad_drive
        ldx #0
        jmp server_error
cmd_dir
        ldx #ws_drive
        bne dir_command
cmd_lib
        ldx #ws_libdrive
dir_command
        stx ptr
        jsr arg_dir
        ldy #ws_req+1
        lda (ws),y
        pha
        iny
        lda (ws),y
        ldy ptr
        iny
        sta (ws),y
        dey
        pla
        sta (ws),y
state_changed
        jsr session_restore
        jmp command_done
