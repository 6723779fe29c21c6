; Oxbel: a filing-system ROM for the BBC Micro (MOS 1.20) that forwards the machine's
; filing-system calls and star commands to an Oxbel server over a link.
;
; Assembled with 64tass into a 16 KB sideways ROM image:
;   64tass -a -b -D 'LINK="serial"' -D 'VERSION="2.40"' -D CLIENT_VERSION=240 -o oxbel.rom oxbel.s
; LINK names the link driver, rom/link_LINK.s (see link.s for what a driver provides).
;
; Selection: at BREAK with no key or O held, by the MOS's select call (filing system 92), and
; by *OXBEL. Workspace: four pages of private workspace, claimed when the MOS offers it (the
; ROM's state, then the buffer of spool.s), and the filing system's zero page &B0-&BF (&BC-&BF
; belong to the link driver).

        .cpu "6502"
        .enc "ascii"            ; texts and characters as they are, not PETSCII
        .cdef " ~", 32

; --- The MOS -----------------------------------------------------------------------------

osfile  = $ffdd
osbyte  = $fff4
osword  = $fff1
oswrch  = $ffee
osasci  = $ffe3
osnewl  = $ffe7
oscli   = $fff7
gsinit  = $ffc2
gsread  = $ffc5

filev   = $0212                 ; the seven filing-system vectors, FILEV to FSCV
fscv    = $021e
extvec_first = $1b              ; offset of FILEV's entry in the extended vector table
extvec_entry = $ff1b            ; the MOS's extended vector entry of FILEV

romsel_copy  = $f4              ; the ROM the MOS has paged in
text_ptr     = $f2              ; the MOS's pointer to a command's text (GSINIT/GSREAD)
workspace_table = $0df0         ; page of each ROM's private workspace
error_block  = $0100            ; errors are built here and raised with BRK
vdu_window_right = $030a        ; the text window's right column
vdu_cursor_x = $0318            ; the text cursor's column

key_o   = $36                   ; internal key number of O, the key that selects Oxbel at BREAK

; --- Zero page (the filing system's &B0-&BB) ---------------------------------------------

ws      = $b0                   ; pointer to the private workspace page (low byte 0)
ptr     = $b2                   ; general pointer: a control block, a command's text
fn      = $b4                   ; the call's function (OSFILE A), or a request byte
saved_p = $b5                   ; the caller's flags during an exchange
data    = $b6                   ; pointer to the bytes of a frame sent or received
count   = $b8                   ; 24-bit count of bytes still to move
rtype   = $bb                   ; type of the reply frame being received

; --- Private workspace (offsets from ws) -------------------------------------------------

ws_session = 0                  ; session_open when the server has a session for this BBC
ws_drive   = 1                  ; current drive (0-7), directory (a character), library drive
ws_dir     = 2                  ; and directory, in the order the session requests carry them
ws_libdrive = 3
ws_libdir  = 4
ws_boot    = 5                  ; boot option of the current drive, as the server last gave it
ws_fsnum   = 6                  ; filing system number the server gave
ws_try_sp  = 7                  ; stack pointer to return to on a time-out, or 0
ws_selected = 8                 ; not 0 while Oxbel is the current filing system
ws_tail    = 9                  ; 2 bytes: the command tail of the last *RUN
ws_given   = 11                 ; what the last file name gave: 1 a drive, 2 a directory
link_state = 12                 ; 4 bytes for the link driver
ws_req     = 16                 ; 8 bytes: the first frame of a request
ws_reply   = 24                 ; 16 bytes: a small reply (a catalogue block)
ws_block   = 40                 ; 16 bytes: an OSFILE control block sent to the server
ws_byte    = 56                 ; 16 bytes: a one-byte reply (or a short one)
ws_osfile  = 72                 ; 18 bytes: an OSFILE parameter block of the ROM's own
ws_spec    = 128                ; a canonical file specification, ":D.C.NAME"
spec_max   = 64                 ; longest canonical name kept
ws_spec2   = 192                ; a second file specification (COPY, RENAME)
ws_cut     = 90                 ; what was under way when an exchange did not end (recovery.s)
ws_flags   = 91                 ; flag_keep_error: an error reply is kept, not raised
ws_cut_count = 92               ; 3 bytes: what a frame ESCAPE cut had still to bring (recovery.s)
flag_keep_error = 1

session_open = $a5

; --- The ROM header ----------------------------------------------------------------------

        * = $8000
        .byte 0, 0, 0           ; no language
        jmp service
        .byte $82               ; a service ROM of 6502 code
        .byte copyright - $8000
        .byte 1
        .text "Oxbel"
        .byte 0
        .text VERSION
copyright
        .byte 0
        .text "(C) Oxbel developers"
        .byte 0

; --- Service calls -----------------------------------------------------------------------

; service: the MOS's service entry.
; Takes A = service call, X = this ROM's number, Y = the call's argument.
; Gives A = 0 when the call is claimed, otherwise A unchanged; X kept; Y as the call defines.
service
        cmp #2
        bne +
        jmp service_workspace
+       cmp #3
        bne +
        jmp service_boot
+       cmp #4
        bne +
        jmp service_command
+       cmp #9
        bne +
        jmp service_help
+       cmp #$12
        bne +
        jmp service_select
+       rts

; Service 2, private workspace: claim the page offered. After a power-on or CTRL-BREAK the
; server's session is taken to be gone, and the drive state starts afresh.
service_workspace
        tya
        sta workspace_table,x
        pha
        txa
        pha
        jsr ws_set
        lda #$fd                ; read the type of the last BREAK
        ldx #0
        ldy #$ff
        jsr osbyte
        txa
        beq _soft
        jsr state_reset
        cpx #1
        bne _soft
        ldy #ws_cut             ; at power-on nothing was under way on the link
        lda #0
        sta (ws),y
_soft   ldy #ws_selected
        lda #0
        sta (ws),y              ; no filing system is selected across a BREAK
        ldy #ws_spool
        sta (ws),y              ; nor a spool file held
        pla
        tax
        pla
        tay
        tya                     ; the workspace page and the spool buffer's
        clc
        adc #1 + spool_pages
        tay
        lda #2
        rts

; Service 3, boot: select Oxbel when O or no key is held; Y = 0 means SHIFT-BREAK, which runs
; !BOOT by the drive's boot option.
service_boot
        pha
        txa
        pha
        tya
        pha
        lda #$7a                ; which key is held
        jsr osbyte
        cpx #$ff
        beq _ours
        cpx #key_o
        beq _key
        pla
        tay
        pla
        tax
        pla
        rts
_key    lda #$78                ; the O held is not to be taken as typed
        jsr osbyte
_ours   jsr print_inline
        .text "Oxbel "
        .byte 0
        jsr print_link_name
        jsr osnewl
        jsr osnewl
        jsr fs_select
        pla
        bne _done               ; not SHIFT-BREAK
        jsr run_boot
_done   pla
        tax
        pla
        lda #0
        rts

; Service 4, an unknown command: *OXBEL selects Oxbel.
service_command
        pha
        tya
        pha
        jsr ws_set
        lda #<own_commands
        ldx #>own_commands
        jsr match_command
        bcc _not
        jsr fs_select
        pla
        pla
        ldx romsel_copy
        lda #0
        rts
_not    pla
        tay
        pla
        ldx romsel_copy
        rts

; Service &12, select filing system Y: filing system 92, or the number the server gave.
service_select
        pha
        jsr ws_set
        cpy #92
        beq _ours
        tya
        ldy #ws_fsnum
        cmp (ws),y
        beq _ours
        tay
        pla
        ldx romsel_copy
        rts
_ours   jsr fs_select
        pla
        ldx romsel_copy
        lda #0
        rts

; --- Selection and session ---------------------------------------------------------------

; ws_set: point ws at this ROM's private workspace.
; Destroys A, X. Keeps Y.
ws_set
        ldx romsel_copy
        lda workspace_table,x
        sta ws+1
        lda #0
        sta ws
        rts

        .include "session.s"
        .include "recovery.s"

; --- Exchanges ---------------------------------------------------------------------------

; exchange_begin: start an exchange with interrupts disabled; the caller's flags are kept in
; saved_p. Takes A = length of the request frame in ws_req, kept in count. The session is the
; caller's to open first (session_ensure). Destroys A, X, Y.
exchange_begin
exchange_begin_raw
        sta count
        lda #0
        sta count+1
        sta count+2
        php
        pla
        sta saved_p
        sei
        jsr recover
        jmp link_start

; exchange_end: end the exchange, restoring the caller's interrupt flag. Keeps A, X, Y
; (the flags apart from I are those of the caller's exchange_begin).
exchange_end
        pha
        lda #cut_exchange
        jsr cut_clear
        lda saved_p
        pha
        plp
        pla
        jmp spool_flush

; request2: start an exchange and send a request whose first frame is A, X.
; Destroys A, X, Y.
request2
request2_raw
        ldy #ws_req
        sta (ws),y
        iny
        txa
        sta (ws),y
        lda #2
        jsr exchange_begin_raw
        jmp send_request_frame

; send_request_frame: send the first frame of a request from ws_req, count bytes long.
; Destroys A, X, Y.
send_request_frame
        lda #ws_req
send_ws_frame
        sta data
        lda ws+1
        sta data+1
        ; falls through

; send_frame: send one request frame of count bytes (24 bits) from (data): the sync byte,
; the length (one byte, or 0 and three bytes), the data; then link_end. ESCAPE held gives the
; frame up (escape_check).
; Destroys A, X, Y, data, count.
send_frame
        lda #cut_request
        jsr cut_set
        lda #$55
        jsr tx
        lda count+1
        ora count+2
        bne _long
        lda count
        beq _long
        jsr tx
        jmp _body
_long   lda #0
        jsr tx
        lda count
        jsr tx
        lda count+1
        jsr tx
        lda count+2
        jsr tx
_body   jsr run_length
        beq _done
        jsr link_send_block
        bcs link_timeout
        jsr run_moved
        jmp _body
_done   jsr link_end
        lda #cut_request
        jmp cut_clear

; count_down: count := count - 1 (24 bits). Destroys A.
count_down
        lda count
        bne _low
        lda count+1
        bne _mid
        dec count+2
_mid    dec count+1
_low    dec count
        rts

; tx, rx: link_send and link_recv that raise the time-out error. tx keeps A, X, Y;
; rx gives A = the byte and keeps X, Y.
tx      jsr link_send
        bcs link_timeout
        rts
rx      jsr link_recv
        bcs link_timeout
        rts

; link_timeout: the server did not answer in time. The session is taken to be gone (a
; restarted server answers only a new one). Inside try_begin/try_end the call returns to
; try_begin's caller with C set; otherwise the error is raised.
link_timeout
        jsr link_end
        jsr exchange_end
        jsr ws_set
        ldy #ws_session
        lda #0
        sta (ws),y
        ldy #ws_try_sp
        lda (ws),y
        beq _raise
        tax
        lda #0
        sta (ws),y
        txs
        sec
        rts
_raise  ldx #0
_copy   lda timeout_error,x
        sta error_block+1,x
        beq _link
        inx
        bne _copy
_link   ldy #0
_name   lda link_name,y
        sta error_block+1,x
        beq _brk
        inx
        iny
        bne _name
_brk    lda #0
        sta error_block
        jmp error_block

; hunt_pages: the pages of bytes before a reply's start that recv_header drops before it gives
; up: about a second of RS423 at 19200 baud.
hunt_pages = 8

timeout_error
        .byte $c7
        .text "No answer from Oxbel on "
        .byte 0

; recv_header: find the start of a reply (&AA &AA &55), read its type into rtype and its
; length into count. An error reply is raised as a BRK error here. A line that brings only
; bytes that never make a start (noise, a server of something else) is given up after
; hunt_pages pages of them, as a server that does not answer.
; Destroys A, X, Y.
recv_header
        ldx #0                  ; how many &AA in a row
        stx count               ; count: the bytes the hunt may still drop
        lda #hunt_pages
        sta count+1
_hunt   dec count
        bne +
        dec count+1
        beq _noise
+       jsr rx
        cmp #$aa
        bne _other
        cpx #2
        bcs _hunt
        inx
        bne _hunt
_other  cmp #$55
        bne _restart
        cpx #2
        beq _synced
_restart
        ldx #0
        beq _hunt
_synced jsr rx
        sta rtype
        jsr reply_length
        ldx rtype
        cpx #2
        beq error_reply
        rts
_noise  jmp link_timeout

; reply_length: count := the data length of a reply frame whose type is A, reading its length
; bytes (none for &80+n, n bytes; 3 for 0; 1 for 2; 2 for the others) with rx. Destroys A, X.
reply_length
        ldx #0
        stx count+1
        stx count+2
        tax
        bpl _length
        and #$7f
        sta count
        rts
_length jsr rx
        sta count
        cpx #2
        beq _done
        jsr rx
        sta count+1
        cpx #0
        bne _done
        jsr rx
        sta count+2
_done   rts

; error_reply: the rest of an error reply (number, text, zero) becomes a BRK error block; a
; long text is cut to what the block holds, the rest read and dropped. The error is raised
; unless flag_keep_error was set in ws_flags: that is cleared, and recv_header returns.
error_reply
        ldx #0
        stx error_block
_byte   lda count
        beq _raise
        jsr rx
        cpx #80
        bcs _drop
        sta error_block+1,x
        inx
_drop   dec count
        jmp _byte
_raise  lda #0
        sta error_block+1,x
        jsr link_end
        jsr exchange_end
        ldy #ws_flags           ; asked for: the error is kept in the error block, not raised
        lda (ws),y
        beq _brk
        lda #0
        sta (ws),y
        rts
_brk    jmp error_block

; recv_data: read the count bytes of the reply frame under way to (data), then link_end.
; ESCAPE held gives the frame up (escape_check).
; Destroys A, X, Y, data, count.
recv_data
        jsr run_length
        beq _done
        jsr link_recv_block
        bcs _fail
        jsr run_moved
        jmp recv_data
_done   jmp link_end
_fail   jmp link_timeout

; run_length: X = the length of the next run of a frame's data, for the driver's block
; routines: a page (X = 0) while count is 256 or more, otherwise what is left. Z set when
; count is 0 and nothing is left to move. ESCAPE held before a page gives the frame up
; (escape_check). Destroys A; X as said; keeps Y.
run_length
        lda count+1
        ora count+2
        beq _rest
        jsr escape_check
        ldx #0
        lda #1                  ; Z clear: a page to move
        rts
_rest   ldx count
        rts

; run_moved: data and count past the run that run_length gave, once it has been moved.
; Destroys A. Keeps X, Y.
run_moved
        lda count+1
        ora count+2
        beq _rest
        inc data+1              ; a page
        lda count+1
        bne +
        dec count+2
+       dec count+1
        rts
_rest   lda data                ; the rest: data := data + count, count := 0
        clc
        adc count
        sta data
        bcc +
        inc data+1
+       lda #0
        sta count
        rts

; load_to: read the data reply whose header has been read to the address at offset Y of the
; workspace (4 bytes). An address the file does not have (&DEADDEAD) or a range that would
; run past &7FFF into the ROMs and the I/O registers is refused with "Bad address", the bytes
; read and dropped. Destroys A, X, Y, data, count.
load_to
        lda (ws),y
        sta data
        iny
        lda (ws),y
        sta data+1
        iny
        lda (ws),y
        cmp #$ad
        bne _range
        iny
        lda (ws),y
        cmp #$de
        bne _range
        lda data
        cmp #$ad
        bne _range
        lda data+1
        cmp #$de
        beq _bad
_range  jsr past_user_memory    ; the end, data + count, may be &8000 at most
        bcs _bad
        jmp recv_data
_bad    lda count               ; drop the data
        ora count+1
        ora count+2
        beq _raise
        jsr rx
        jsr count_down
        jmp _bad
_raise  jsr link_end
        jsr exchange_end
        lda #err_bad_address
        ldx #0
        jmp server_error

; past_user_memory: C set when the end of a transfer, data + count, lies past &8000, the end of
; user memory (the ROMs and the I/O registers lie above it); C clear when it is &8000 at most.
; Destroys A, X, rtype.
past_user_memory
        clc
        lda data
        adc count
        sta rtype
        lda data+1
        adc count+1
        tax
        lda count+2
        adc #0
        bne _past
        cpx #$80
        bcc _in
        bne _past
        lda rtype
        bne _past
        clc
_in     rts
_past   sec
        rts

; recv_small: read a whole reply of at most 16 bytes into ws_reply (any more are dropped);
; recv_byte_reply the same into ws_byte. Give A = the first byte, X = the number of bytes.
; Destroy Y.
recv_byte_reply
        lda #ws_byte
        bne recv_into
recv_small
        lda #ws_reply
recv_into
        pha
        jsr recv_header
        pla
        sta rtype               ; where the bytes go
        ldx #0
_next   lda count
        ora count+1
        ora count+2
        beq _done
        jsr rx
        cpx #16
        bcs _drop
        pha
        txa
        clc
        adc rtype
        tay
        pla
        sta (ws),y
        inx
_drop   jsr count_down
        jmp _next
_done   jsr link_end
        ldy rtype
        lda (ws),y
        rts

; print_text_reply: print the text of the reply whose header has been read (a text reply, or
; an empty one), byte by byte. A character that may take long to print (a control code, or
; one at the window's right edge, which may scroll the screen) is printed with the server
; held off; the link's own buffering covers the others. Before each of those ESCAPE is looked
; at: held, it gives the reply up (escape_check).
; Destroys A, X, Y.
print_text_reply
        jsr spool_hold
_next   lda count
        ora count+1
        ora count+2
        beq _done
        jsr rx
        tax
        jsr count_down          ; count: the bytes after this one, as escape_check takes it
        txa
        cmp #' '
        bcc _hold
        lda vdu_cursor_x
        cmp vdu_window_right
        bcc _print
_hold   jsr escape_check    ; at a line's end, say: a long listing can be stopped
        jsr link_end
_print  txa
        jsr oswrch
        jsr spool_keep
        jmp _next
_done   jmp link_end

; --- Errors ------------------------------------------------------------------------------

; server_error: raise error A with the text the server holds for it (request 252); X is the
; command number, for the syntax error 220. Does not return.
server_error
        pha
        txa
        ldy #ws_req+2
        sta (ws),y
        pla
        tax
        lda #252
        jsr request3
        jsr recv_header         ; an error reply, raised there
        jsr link_end
        jsr exchange_end
        lda #err_bad_command
        ; falls through: any other reply is not what the server sends

; rom_error: raise one of the ROM's own errors, A = its offset in rom_errors. Does not return.
rom_error
        tax
        ldy #0
        sty error_block
_copy   lda rom_errors,x
        sta error_block+1,y
        beq _raise
        inx
        iny
        bne _copy
_raise  jmp error_block

rom_errors
err_bad_command = * - rom_errors
        .byte 254
        .text "Bad command"
        .byte 0
err_escape = * - rom_errors
        .byte 17
        .text "Escape"
        .byte 0

err_not_found = 214
err_bad_filename = 204
err_bad_drive = 205
err_bad_address = 252
err_syntax = 220
err_bad_dir = 206

; --- Output ------------------------------------------------------------------------------

; print_inline: print the zero-terminated text that follows the JSR, and go on after it.
; Destroys A. Keeps X, Y.
print_inline
        pla
        sta data
        pla
        sta data+1
        tya
        pha
        ldy #0
_next   inc data
        bne +
        inc data+1
+       lda (data),y
        beq _done
        jsr osasci
        jmp _next
_done   pla
        tay
        lda data+1
        pha
        lda data
        pha
        rts

; print_link_name: print the link's name. Destroys A. Keeps X, Y.
print_link_name
        tya
        pha
        ldy #0
_next   lda link_name,y
        beq _done
        jsr oswrch
        iny
        bne _next
_done   pla
        tay
        rts

; --- File names --------------------------------------------------------------------------

; read_spec: read a file name with GSREAD from (text_ptr),Y and build its canonical form
; ":D.C.NAME" at ws_spec (or at the offset in fn when entered at read_spec_at): a name that
; begins ":D." names drive D, one that begins "C." directory C; the current drive and
; directory fill in the rest. Gives Y after the name, count = length of the canonical name.
; Raises "Bad filename" for an empty or over-long name, "Bad drive" for a drive not 0-7.
; Destroys A, X.
read_spec
        lda #ws_spec
        sta fn
read_spec_at
        clc
        jsr gsinit
        beq _bad_name
        jsr spec_clear
        jsr gsread
        bcs _bad_name
        cmp #':'
        bne _dir
        jsr gsread              ; the drive
        bcs _bad_drive
        cmp #'0'
        bcc _bad_drive
        cmp #'8'
        bcs _bad_drive
        jsr spec_put_drive
        lda #1
        jsr spec_given
        jsr gsread
        bcs _bad_name
        cmp #'.'
        bne _bad_drive
        jsr gsread
        bcs _bad_name
_dir    sta data                ; one character, then "." : a directory
        tya
        pha
        jsr gsread_peek
        cmp #'.'
        bne _name
        pla
        jsr gsread              ; the "."
        lda #2
        jsr spec_given
        lda data
        jsr spec_put_dir
        jsr gsread
        bcs _bad_name
        jmp _first
_name   pla
        tay
        lda data
_first  ldx #5
_char   jsr spec_put
        inx
        cpx #spec_max
        bcs _bad_name
        jsr gsread
        bcc _char
        stx count
        lda #0
        sta count+1
        sta count+2
        rts
_bad_name
        lda #err_bad_filename
        ldx #0
        jmp server_error
_bad_drive
        lda #err_bad_drive
        ldx #0
        jmp server_error

; gsread_peek: the next character that GSREAD would give, without taking it (a plain
; character, enough to tell "." from the rest). Gives A. Keeps X, Y.
gsread_peek
        lda (text_ptr),y
        rts

; spec_given: note in ws_given that the name gave a drive (A = 1) or a directory (A = 2).
; Keeps X, Y. Destroys A.
spec_given
        sty rtype
        ldy #ws_given
        ora (ws),y
        sta (ws),y
        ldy rtype
        rts

; spec_clear: ":", the current drive, ".", the current directory, "." at the canonical name;
; nothing given yet. Keeps Y. Destroys A, X.
spec_clear
        tya
        pha
        ldy #ws_given
        lda #0
        sta (ws),y
        ldy #ws_drive
        lda (ws),y
        ora #'0'
        ldx #1
        jsr spec_put
        ldy #ws_dir
        lda (ws),y
        ldx #3
        jsr spec_put
        lda #':'
        ldx #0
        jsr spec_put
        lda #'.'
        ldx #2
        jsr spec_put
        ldx #4
        jsr spec_put
        pla
        tay
        rts

spec_put_drive
        ldx #1
        bne spec_put
spec_put_dir
        ldx #3
        ; falls through

; spec_put: store A at position X of the canonical name being built. Keeps A, X, Y.
spec_put
        sta rtype
        tya
        pha
        txa
        clc
        adc fn
        tay
        lda rtype
        sta (ws),y
        pla
        tay
        lda rtype
        rts

; send_spec: send the canonical name at ws_spec (count bytes) as a frame. Destroys A, X, Y.
send_spec
        lda #ws_spec
        jmp send_ws_frame

; --- OSFILE ------------------------------------------------------------------------------

; file_handler: OSFILE. Takes A = function, (X, Y) = the parameter block. Gives A = the
; object type; the block holds the catalogue information after a load, a read (A = 5) and a
; delete. Keeps X, Y.
file_handler
        pha
        txa
        pha
        tya
        pha
        jsr ws_set
        jsr session_ensure
        tsx
        lda $0102,x
        sta ptr
        lda $0101,x
        sta ptr+1
        lda $0103,x
        bne _name
        jsr save_length         ; a save whose end is below its start is refused
        bcs _name
        lda #err_bad_address
        ldx #0
        jmp server_error
_name   ldy #0
        lda (ptr),y
        sta text_ptr
        iny
        lda (ptr),y
        sta text_ptr+1
        ldy #0
        jsr read_spec
        lda count
        pha                     ; the canonical name's length
        ; the control block: the parameter block without the name's address
        ldy #17
_block  lda (ptr),y
        pha
        tya
        clc
        adc #ws_block-2
        tay
        pla
        sta (ws),y
        tya
        sec
        sbc #ws_block-2
        tay
        dey
        cpy #2
        bcs _block
        ; the request: 8, the function
        tsx
        lda $0104,x
        sta fn
        ldy #ws_req+1
        sta (ws),y
        dey
        lda #8
        sta (ws),y
        lda #2
        jsr exchange_begin
        jsr send_request_frame
        pla
        jsr send_spec_a
        lda fn
        cmp #5
        bcc _cblk
        cmp #7
        bne _replies
_cblk   lda #16
        jsr count_a
        lda #ws_block
        jsr send_ws_frame
        lda fn
        bne _replies
        ; save: the data from start to end
        jsr save_length
        jsr send_frame
_replies
        lda fn
        beq _catalogue
        cmp #5
        bcs _catalogue
        jsr recv_byte_reply     ; A = 1 to 4: the object type alone
        jmp _end
_catalogue
        jsr recv_small          ; the catalogue block
        lda fn
        cmp #5
        beq _copy
        cmp #6
        beq _copy
        cmp #$ff
        bne _type
_copy   ldy #ws_reply+15
_cat    lda (ws),y
        pha
        tya
        sec
        sbc #ws_reply-2
        tay
        pla
        sta (ptr),y
        tya
        clc
        adc #ws_reply-2
        tay
        dey
        cpy #ws_reply
        bcs _cat
_type   jsr recv_byte_reply
        ldx fn
        cpx #$ff
        bne _end
        tax
        beq _missing
        ; load: to the address in the block, or the file's own unless byte 6 was 0
        pha
        jsr recv_header
        ldy #ws_block+4
        lda (ws),y
        bne _own
        ldy #ws_block
        bne _addr
_own    ldy #ws_reply
_addr   jsr load_to
        pla
_end    jsr exchange_end
        tsx
        sta $0103,x
        jmp fsc_done
_missing
        jsr exchange_end
        lda #err_not_found
        ldx #0
        jmp server_error

; save_length: for the OSFILE block at (ptr): data := the start address, count := end - start
; (24 bits). C clear when the end is below the start. Destroys A, Y.
save_length
        ldy #10
        lda (ptr),y
        sta data
        iny
        lda (ptr),y
        sta data+1
        ldy #14
        sec
        lda (ptr),y
        ldy #10
        sbc (ptr),y
        sta count
        ldy #15
        lda (ptr),y
        ldy #11
        sbc (ptr),y
        sta count+1
        ldy #16
        lda (ptr),y
        ldy #12
        sbc (ptr),y
        sta count+2
        rts

; count_a: count := A (one byte). Keeps A, X, Y.
count_a
        sta count
        pha
        lda #0
        sta count+1
        sta count+2
        pla
        rts

; send_spec_a: send the canonical name at ws_spec, A bytes long. Destroys A, X, Y.
send_spec_a
        jsr count_a
        jmp send_spec

; --- OSFSC -------------------------------------------------------------------------------

; fsc_handler: OSFSC. Takes A = function, X, Y as the function defines. The functions that
; need the server open its session first.
fsc_handler
        cmp #fsc_count
        bcs _other
        pha
        txa
        pha
        tya
        pha
        jsr ws_set
        tsx
        lda $0103,x
        cmp #6
        bcs _local
        jsr session_ensure
        tsx
_local  lda $0103,x
        asl a
        tay
        lda fsc_table+1,y
        pha
        lda fsc_table,y
        pha
        lda $0102,x
        sta ptr
        lda $0101,x
        sta ptr+1
        rts                     ; to the function, with ptr = (X, Y) and the registers stacked
_other  rts

fsc_table
        .word fsc_opt-1, fsc_eof-1, fsc_run-1, fsc_command-1, fsc_run-1, fsc_cat-1
        .word fsc_leaving-1, fsc_handles-1, fsc_done-1
fsc_count = (* - fsc_table) / 2

; fsc_done: return from a handler with the caller's registers, stacked A, X, Y.
fsc_done
        pla
        tay
        pla
        tax
        pla
        rts

; *OPT X,Y: the server keeps the options (4: the boot option of the current drive).
fsc_opt
        tsx
        ldy #ws_req+2
        lda $0102,x
        sta (ws),y
        iny
        lda $0101,x
        sta (ws),y
        lda #41
        ldx #0
        ldy #4
        jsr request_n
        jsr recv_small
        jsr exchange_end
        tsx                     ; *OPT 4 changed the boot option the ROM keeps
        lda $0102,x
        cmp #4
        bne _done
        lda $0101,x
        and #3
        ldy #ws_boot
        sta (ws),y
_done   jmp fsc_done

; request_n: start an exchange and send the request A, X and the bytes from ws_req+2, Y
; bytes in all. Destroys A, X, Y.
request_n
        sty count
        ldy #ws_req
        sta (ws),y
        iny
        txa
        sta (ws),y
        lda count
        jsr exchange_begin
        jmp send_request_frame

; request3: request_n of 3 bytes.
request3
        ldy #3
        bne request_n

; End of file test: X = channel; gives X = &FF at the end, 0 before it.
fsc_eof
        tsx
        lda $0102,x
        ldy #ws_req+2
        sta (ws),y
        lda #41
        ldx #1
        jsr request3
        jsr recv_byte_reply
        jsr exchange_end
        tsx
        sta $0102,x
        jmp fsc_done

; *CAT: the catalogue of the drive named (a digit, or ":" and a digit), else the current one.
fsc_cat
        jsr arg_drive
        ldy #ws_req+2
        sta (ws),y
        lda #41
        ldx #5
        jsr request3
        jsr recv_header
        jsr print_text_reply
        jsr exchange_end
        jmp fsc_done

; arg_drive: the drive named at (ptr): skips spaces, then an optional ":" and one digit 0-7;
; the current drive when none is named. Gives A = the drive. Destroys X, Y.
arg_drive
        ldy #0
_skip   lda (ptr),y
        cmp #' '
        bne +
        iny
        bne _skip
+       cmp #':'
        bne +
        iny
        lda (ptr),y
+       sec
        sbc #'0'
        cmp #8
        bcc _done
        ldy #ws_drive
        lda (ws),y
_done   rts

; A new filing system takes over: the *SPOOL and *EXEC files close.
fsc_leaving
        ldy #ws_selected
        lda #0
        sta (ws),y
        lda #$77
        jsr osbyte
        jmp fsc_done

; The range of file handles: 160 to 175.
fsc_handles
        tsx
        lda #160
        sta $0102,x
        lda #175
        sta $0101,x
        jmp fsc_done

; An unknown command: one of Oxbel's, or a file to run.
fsc_command
        jsr text_from_ptr
        lda #<fs_commands
        ldx #>fs_commands
        jsr match_command
        bcs _ours
        ldy #0
        lda #1                  ; not found: "Bad command"
        jmp run_file
_ours   sta data                ; the handler, less one
        stx data+1
        lda command_number
        pha
        lda data+1
        pha
        lda data
        pha
        rts

; text_from_ptr: text_ptr := ptr, Y := 0. Destroys A.
text_from_ptr
        lda ptr
        sta text_ptr
        lda ptr+1
        sta text_ptr+1
        ldy #0
        rts

; *RUN and */: load the file at its own address and jump to its execution address.
fsc_run
        jsr text_from_ptr
        lda #0                  ; not found: "Not found"
        ; falls through

; run_file: load the file named at (text_ptr),Y and run it; A = 1 when the name came as an
; unknown command. The command tail is kept for the program (OSARGS 1). Does not return to
; the caller: the program returns to OSFSC's caller.
run_file
        pha
        jsr read_spec
_space  lda (text_ptr),y        ; the tail, after the spaces
        cmp #' '
        bne +
        iny
        bne _space
+       tya
        clc
        adc text_ptr
        ldy #ws_tail
        sta (ws),y
        lda text_ptr+1
        adc #0
        iny
        sta (ws),y
        lda count
        pha                     ; the canonical name's length, above A
_try    lda #8
        ldx #$ff
        jsr request2
        tsx
        lda $0101,x
        jsr send_spec_a
        jsr recv_small          ; the catalogue block
        jsr recv_byte_reply
        tax
        bne _found
        jsr exchange_end
        tsx
        lda $0102,x
        beq _missing
        ; a command that names no drive or directory is looked for in the library next
        ldy #ws_given
        lda (ws),y
        bne _bad
        lda #3
        sta (ws),y              ; once only
        ldx #0
        ldy #ws_libdrive
        lda (ws),y
        ora #'0'
        ldy #ws_spec+1
        cmp (ws),y
        beq +
        inx
        sta (ws),y
+       ldy #ws_libdir
        lda (ws),y
        ldy #ws_spec+3
        cmp (ws),y
        beq +
        inx
        sta (ws),y
+       txa
        bne _try                ; unless the library is the current directory
_bad    lda #err_bad_command
        jmp rom_error
_missing
        lda #err_not_found
        ldx #0
        jmp server_error
_found  pla
        pla
        jsr recv_header         ; the data, to the file's load address
        ldy #ws_reply
        jsr load_to
        jsr exchange_end
        ldy #ws_reply+4         ; the execution address
        lda (ws),y
        sta ptr
        iny
        lda (ws),y
        sta ptr+1
        pla                     ; OSFSC's stacked registers
        pla
        pla
        lda #1
        jmp (ptr)

        .include "commands.s"
        .include "local_commands.s"

        .include "channels.s"
        .include "spool.s"

link_driver
        .include "link_" .. LINK .. ".s"
        .cerror * - link_driver > $400, "the link driver is larger than 1 KB"
        .cerror link_state + 4 > ws_req, "the link driver's state overlaps the request frame"

rom_end
        .cerror * > $c000, "the ROM is larger than 16 KB"
        .fill $c000 - *, $ff
