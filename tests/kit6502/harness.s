; A BBC program of the test kit that drives a parallel link driver (rom/link_LINK.s: parallel
; or parallel_onestrobe) through frames of its own: it runs a script of frames to send and
; replies to receive that the test has put in memory, then stops. Assembled with 64tass -b
; -I rom -D LINK.
;
; The script at &0400 is a list of 8-byte entries, ended by an entry whose first byte is 0:
;   1, address (2 bytes), length (3 bytes), 0, 0   send a request frame of length bytes
;   2, address (2 bytes), 0, 0, 0, 0, 0            receive a reply frame; its data go to the
;                                                  address, its length and type to bytes 3-6
; The data of a frame move one byte a call (link_send, link_recv: the four routines every driver
; has) when the byte at &03F1 is 0, or a page a call through the parallel driver's block
; routines when it is 1.
;
; With the byte at &03F2 0 the program runs with interrupts disabled, as the ROM runs each
; exchange; with 1 it runs with them enabled, and the kit's 100 Hz tick enters a handler that
; looks at both VIAs' flags as the MOS's does (see irq below).
;
; When the script is done or a byte times out, the status byte at &03F0 is 0 (done), 1 (a
; time-out sending) or 2 (a time-out receiving), and the program loops at stop (&8003).

        .cpu "6502"

sp      = $70                   ; the script entry
ptr     = $72                   ; the frame's data
cnt     = $74                   ; 3 bytes: the frame's length
rtype   = $77                   ; the type of the reply frame
status  = $03f0
blocks  = $03f1
interrupts = $03f2
script  = $0400

        * = $8000
        jmp run
stop    jmp stop

run     ldx #$ff
        txs
        sei
        lda interrupts
        beq +
        cli
+
        lda #<script
        sta sp
        lda #>script
        sta sp+1
        jsr link_start
next    ldy #0
        lda (sp),y
        beq finish
        tax
        iny
        lda (sp),y
        sta ptr
        iny
        lda (sp),y
        sta ptr+1
        cpx #1
        bne receive
        iny
        lda (sp),y
        sta cnt
        iny
        lda (sp),y
        sta cnt+1
        iny
        lda (sp),y
        sta cnt+2
        jsr send_frame
        bcs sendfail
        bcc advance
receive jsr recv_frame
        bcs recvfail
        ldy #3
        lda cnt
        sta (sp),y
        iny
        lda cnt+1
        sta (sp),y
        iny
        lda cnt+2
        sta (sp),y
        iny
        lda rtype
        sta (sp),y
advance clc
        lda sp
        adc #8
        sta sp
        bcc next
        inc sp+1
        bcs next
finish  lda #0
        beq halt
sendfail
        lda #1
        bne halt
recvfail
        lda #2
halt    sta status
        jsr link_end
        jmp stop

; send_frame: the sync byte, the length (one byte, or 0 and three), the data; then link_end.
; C set: time-out.
send_frame
        lda #$55
        jsr link_send
        bcs _out
        lda cnt+1
        ora cnt+2
        bne _long
        lda cnt
        beq _long
        jsr link_send
        bcs _out
        bcc _body
_long   lda #0
        jsr link_send
        bcs _out
        lda cnt
        jsr link_send
        bcs _out
        lda cnt+1
        jsr link_send
        bcs _out
        lda cnt+2
        jsr link_send
        bcs _out
_body   jsr send_bytes
        bcs _out
        jsr link_end
        clc
_out    rts

; send_bytes: cnt bytes (up to 64 KB) from (ptr). C set: time-out.
send_bytes
        lda blocks
        beq _bytes
        jsr block_start
_pages  lda cnt+1
        beq _last
        ldx #0
        jsr link_send_block
        bcs _out
        inc $b7
        dec cnt+1
        bne _pages
_last   ldx cnt
        beq _ok
        jmp link_send_block
_bytes  ldy #0
        ldx cnt+1
        beq _part
_page   lda (ptr),y
        jsr link_send
        bcs _out
        iny
        bne _page
        inc ptr+1
        dex
        bne _page
_part   ldx cnt
        beq _ok
_rest   lda (ptr),y
        jsr link_send
        bcs _out
        iny
        dex
        bne _rest
_ok     clc
_out    rts

; recv_frame: hunt for &AA &AA &55, then the type, the length its type gives, the data to
; (ptr); then link_end. C set: time-out.
recv_frame
        ldx #0                  ; &AA bytes in a row
_hunt   jsr link_recv
        bcs _out
        cmp #$aa
        bne _other
        cpx #2
        bcs _hunt
        inx
        bne _hunt
_other  cmp #$55
        bne _reset
        cpx #2
        beq _sync
_reset  ldx #0
        beq _hunt
_sync   jsr link_recv
        bcs _out
        sta rtype
        lda #0
        sta cnt+1
        sta cnt+2
        lda rtype
        bpl _length
        and #$7f
        sta cnt
        bpl _data
_length jsr link_recv
        bcs _out
        sta cnt
        lda rtype
        cmp #2
        beq _data
        jsr link_recv
        bcs _out
        sta cnt+1
        lda rtype
        bne _data
        jsr link_recv
        bcs _out
        sta cnt+2
_data   jsr recv_bytes
        bcs _out
        jsr link_end
        clc
_out    rts

; recv_bytes: cnt bytes (up to 64 KB) to (ptr). C set: time-out. (cnt is kept.)
recv_bytes
        lda blocks
        beq _bytes
        jsr block_start
        lda cnt+1
        pha
_pages  lda cnt+1
        beq _last
        ldx #0
        jsr link_recv_block
        bcs _fail
        inc $b7
        dec cnt+1
        bne _pages
_last   pla
        sta cnt+1
        ldx cnt
        beq _ok
        jmp link_recv_block
_fail   pla
        sta cnt+1
        sec
        rts
_bytes  ldy #0
        ldx cnt+1
        beq _part
_page   jsr link_recv
        bcs _out
        sta (ptr),y
        iny
        bne _page
        inc ptr+1
        dex
        bne _page
_part   ldx cnt
        beq _ok
_rest   jsr link_recv
        bcs _out
        sta (ptr),y
        iny
        dex
        bne _rest
_ok     clc
_out    rts

; irq: the 100 Hz tick, handled as the MOS would: the system VIA's flags, its timer's flag
; cleared, about 300 cycles of work, and a look at the user VIA's flags and enables (never at
; port B, which would clear the CB1 flag).
irq     pha
        txa
        pha
        lda $fe4d
        and #$40
        beq _user
        sta $fe4d
        ldx #60
_work   dex
        bne _work
_user   lda $fe6d
        and $fe6e
        pla
        tax
        pla
        rti

; block_start: the block routines' address (&B6/&B7) := ptr. Destroys A.
block_start
        lda ptr
        sta $b6
        lda ptr+1
        sta $b7
        rts

        .include "link_" .. LINK .. ".s"

        * = $fffe
        .word irq
