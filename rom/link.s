; The link driver interface of the Oxbel ROM.
;
; The common code (oxbel.s) builds and reads the frames: the sync byte &55 and the lengths of
; a request frame, the hunt for &AA &AA &55 before a reply, the reply's type and length. A link
; driver only moves bytes. It is one source file rom/link_NAME.s, chosen when the ROM is
; assembled (64tass -D 'LINK="NAME"'), which defines these six routines, one text and one
; constant:
;
; link_start  Makes the port ready for one exchange (the frames of a request, then those of
;             its reply). Takes nothing. Destroys A. Keeps X, Y.
; link_send   Sends the byte in A. Keeps A, X, Y. C clear: sent; C set: time-out.
; link_recv   Receives one byte. C clear: A = the byte; C set: time-out, A undefined.
;             Keeps X, Y.
; link_end    Ends the frame just sent (the port turns round to receive the reply) or just
;             received (the port goes idle). Destroys A. Keeps X, Y.
;  link_send_block
;             Sends X bytes (1 to 255, or 0 for 256) from (&B6) on, the common code's data
;             pointer, which it keeps. C clear: sent; C set: time-out. Destroys A, X, Y.
;  link_recv_block
;             Receives X bytes (1 to 255, or 0 for 256) to (&B6) on, as link_recv would one by
;             one. C clear: received; C set: time-out. Destroys A, X, Y. Keeps &B6/&B7.
; link_name   A zero-terminated text naming the link for people ("RS423"), shown by *HELP
;             and in the error for a server that does not answer.
; link_asks   0 when the other end sends its bytes unasked (RS423): a link_recv only waits for
;             the next one, and the link falls quiet once the other end has sent everything.
;             1 when each byte moves only when link_recv (or link_send) asks for it (the
;             parallel cable): the other end answers every ask, even when idle, so that
;             asking is never keeping quiet. It chooses how an exchange that did not end is
;             put right (recovery.s).
;
; How the common code calls them:
; - An exchange runs with interrupts disabled from before link_start to after its last
;   link_end; the common code saves and restores the caller's interrupt flag. A driver may
;   poll its port without the MOS's interrupt handlers running in between.
; - The data of a frame (the run of bytes after its length or its reply header) move through
;   the block routines, a page or the rest at a time, so that a driver may keep its loop
;   tight; the header bytes, and small replies read into the workspace, go one at a time.
; - A request may be several frames (the request, a file name, a control block, data) and a
;   reply several frames too. link_end follows every frame; a link_send may follow the
;   link_end of a sent frame (the request has another frame), and a link_recv may follow the
;   link_end of a received frame (the reply has another frame): the driver turns its port back
;   as needed.
; - Inside a received frame the common code may call link_end before slow work (printing a
;   character of a text reply): the other end is then to be held off where the link can do so,
;   until the next link_recv. A link whose bytes move only when the BBC asks for each one
;   ignores it.
; - After a time-out the common code ends the exchange (link_end) and raises an error; the next
;   exchange begins with link_start again, which must make the port usable whatever state the
;   time-out left it in.
;
; Drivers use zero page only at &BC-&BF (their own scratch, not kept between calls) and keep
; any state that must last in the ROM's private workspace: 4 bytes at offset link_state, reached
; through the pointer in ws (&B0/&B1), which the common code sets before any link call.
