; Oxbel ROM: the star commands of the filing system, their table and *HELP. Included by
; oxbel.s.

; Service 9, *HELP: with nothing after it names the ROM, its version and link; *HELP OXBEL
; lists the commands the ROM takes, with their syntax as the server gives it (help_commands).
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
        jsr help_commands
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

; help_commands: a line for each command of fs_commands, "  ACCESS    <wildname> (L)", the
; syntax asked of the server (error 220 of request 252). When the server does not answer, the
; names alone, and what to check. Destroys A, X, Y, ptr.
help_commands
        jsr help_syntaxes
        php
        ldy #ws_flags           ; errors are raised again, whatever stopped the list
        lda #0
        sta (ws),y
        plp
        bcs +
        rts
+
        jsr help_table_start
_name   jsr help_table_entry
        bcc _hint
        jsr print_inline
        .text "  "
        .byte 0
_char   ldy #0
        lda (ptr),y
        bmi _end
        jsr oswrch
        jsr ptr_next
        jmp _char
_end    jsr osnewl
        jsr help_table_next
        jmp _name
_hint   jsr print_inline
        .byte 13
        .text "No answer from Oxbel on "
        .byte 0
        jsr print_link_name
        jsr print_inline
        .text ". Check"
        .byte 13
        .text "the cable, that oxbel is running on"
        .byte 13
        .text "the PC, and that its LinkDevice names"
        .byte 13
        .text "the port the cable is in."
        .byte 13, 0
        rts

; help_syntaxes: the lines with the server's syntaxes. C set when the server did not answer
; (some lines may have been printed). Destroys A, X, Y, ptr.
help_syntaxes
        jsr try_begin
        jsr session_ensure
        jsr help_table_start
_entry  jsr help_table_entry
        bcc _end
        ldy #ws_req+2
        sta (ws),y
        lda #252
        ldx #err_syntax
        jsr request3
        ldy #ws_flags
        lda #flag_keep_error
        sta (ws),y
        jsr recv_header         ; the error reply, kept in the error block
        jsr print_syntax
        jsr help_table_next
        jmp _entry
_end    jmp try_end

; help_table_start: ptr := the first entry of fs_commands. Destroys A.
help_table_start
        lda #<fs_commands
        sta ptr
        lda #>fs_commands
        sta ptr+1
        rts

; help_table_entry: C set and A = the command number of the entry at ptr; C clear at the end
; of the table. Keeps ptr. Destroys A, Y.
help_table_entry
        ldy #0
        lda (ptr),y
        beq _end
_find   lda (ptr),y
        bmi _number
        iny
        bne _find
_number and #$7f
        sec
        rts
_end    clc
        rts

; help_table_next: ptr := the entry after the one at ptr. Destroys A, Y.
help_table_next
        ldy #0
_find   lda (ptr),y
        bmi +
        jsr ptr_next
        jmp _find
+       ldy #3
_skip   jsr ptr_next
        dey
        bne _skip
        rts

; ptr_next: ptr := ptr + 1. Keeps A, X, Y.
ptr_next
        inc ptr
        bne +
        inc ptr+1
+       rts

; print_syntax: print "  ", the command's name in a field of 10 characters, and the rest of
; its syntax, from the text "Syntax: NAME ARGUMENTS" of the error block. Destroys A, X, Y.
print_syntax
        jsr print_inline
        .text "  "
        .byte 0
        ldx #error_text_syntax
_word   lda error_block,x
        beq _end
        cmp #' '
        beq _pad
        jsr oswrch
        inx
        bne _word
_pad    txa
        sec
        sbc #error_text_syntax
        tay
_space  cpy #10
        bcs _rest
        lda #' '
        jsr oswrch
        iny
        bne _space
_rest   inx                     ; past the space
_char   lda error_block,x
        beq _end
        jsr oswrch
        inx
        bne _char
_end    jmp osnewl

error_text_syntax = 2 + 8       ; where the name begins: the number, then "Syntax: "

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

; The commands of the filing system, with the numbers the server's syntax texts have. Where
; two share a beginning, the one an abbreviation gives comes first (*E. is EX, *RE. RENAME).
fs_commands
        .text "ACCESS"
        .byte $80 + 1
        .word cmd_access-1
        .text "CLOSE"
        .byte $80 + 2
        .word cmd_close-1
        .text "COPY"
        .byte $80 + 3
        .word cmd_copy-1
        .text "COUNT"
        .byte $80 + 4
        .word cmd_count-1
        .text "CREATE"
        .byte $80 + 5
        .word cmd_create-1
        .text "DELETE"
        .byte $80 + 6
        .word cmd_delete-1
        .text "DIR"
        .byte $80 + 7
        .word cmd_dir-1
        .text "DRIVE"
        .byte $80 + 8
        .word cmd_drive-1
        .text "DUMP"
        .byte $80 + 9
        .word cmd_dump-1
        .text "EX"
        .byte $80 + 11
        .word cmd_ex-1
        .text "ENABLE"
        .byte $80 + 10
        .word cmd_enable-1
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
        .text "REMOVE"
        .byte $80 + 15
        .word cmd_remove-1
        .text "TYPE"
        .byte $80 + 17
        .word cmd_type-1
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
; ws_req+1) and the file name just read, count bytes. Destroys A, X, Y.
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

; *INFO <wildname>, *COUNT <wildname>: one file name, a text reply.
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
        ; falls through

; arg_dir_parse: arg_dir with ws_req+1 and +2 as they are. Destroys A, X, Y.
arg_dir_parse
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
        beq _dot
        cmp #' '+1              ; the drive is one digit
        bcc _done
        bcs _bad
_dot    iny
        lda (text_ptr),y
_dir    cmp #' '+1
        bcc _done
        jsr dir_char_check
        sty fn
        ldy #ws_req+2
        sta (ws),y
        ldy fn
        iny                     ; the directory is one character
        lda (text_ptr),y
        cmp #' '+1
        bcs _bad_dir
_done   rts
_bad    lda #err_bad_drive
        ldx #0
        jmp server_error
_bad_dir
        lda #err_bad_dir
        ldx #0
        jmp server_error

; dir_char_check: "Bad dir" unless A can name a directory (not ".", ":", "*", "#" or a quote).
; Keeps A, X, Y.
dir_char_check
        cmp #'.'
        beq _bad
        cmp #':'
        beq _bad
        cmp #'*'
        beq _bad
        cmp #'#'
        beq _bad
        cmp #'"'
        beq _bad
        rts
_bad    lda #err_bad_dir
        ldx #0
        jmp server_error

; *ACCESS <wildname> (L): the file name, then the attribute text.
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

; *COPY and *RENAME <filename> <filename>: two file names.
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
        lda #1
        bne delete_command
cmd_remove
        lda #0
delete_command
        tax                     ; not 0: a missing file is an error
        jsr need_argument
        txa
        pha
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
        tax                     ; the type of what was deleted, 0 for nothing
        pla
        beq +
        txa
        bne +
        lda #err_not_found
        jmp server_error        ; X = 0
+       jmp command_done

; *DRIVE <drive>, *DIR (<dir>), *LIB (<dir>): the ROM keeps them and tells the server
; (request 254). A directory names the current drive unless it gives one, and is $ when only
; a drive or nothing is given.
cmd_drive
        jsr need_argument
        iny                     ; one digit, and nothing after it
        lda (text_ptr),y
        dey
        cmp #' '+1
        bcs _bad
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
        sty fn                  ; the current drive, and $ unless a directory is named
        ldy #ws_drive
        lda (ws),y
        ldy #ws_req+1
        sta (ws),y
        lda #'$'
        iny
        sta (ws),y
        ldy fn
        jsr arg_dir_parse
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
