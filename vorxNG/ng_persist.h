/* vorx-ng: saving a sealed tape as a byte stream and loading it back.
 * Included by vorxNG/apiNG; not meant to be included alone. */
#ifndef VORXNG_NG_PERSIST_H
#define VORXNG_NG_PERSIST_H

#ifdef __cplusplus
extern "C" {
#endif

/* The length of the byte stream that describes the tape in the given mode
 * (0 plain, 1 with kernel blobs). With a buffer, the stream is also written
 * into it, at most capacity bytes; the full length is returned even when the
 * buffer is shorter. A null tape, or a mode other than 0 or 1, gives 0 and
 * writes nothing. */
CVORXNG_API uint64_t CVORXNG_Ctl_TapeSaveBytes(const void* tape, int mode, void* buffer,
                                               uint64_t capacity);

/* A new sealed tape rebuilt from a saved stream, owned by the caller (freed
 * with CVORXNG_Ctl_FreeTape), or null with error code 4 when the stream is
 * refused. The bytes are only read. Client blocks come back without their
 * callback table until CVORXNG_Ctl_CBReinstallVTable. */
CVORXNG_API CVORXNG_Tape* CVORXNG_Ctl_TapeLoadBytes(const void* data, uint64_t size);

#ifdef __cplusplus
}
#endif

#endif
