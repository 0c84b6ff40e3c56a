/* Copyright the Velmora authors.
 *
 * The lyric data block of SetEmbeddedLrc (velmora_pipeline.h): where each field sits. The engine's
 * reader, the broadcast program's writer and the tests all take the offsets from here. Header-only
 * constants, C and C++.
 *
 * Little-endian; texts are UTF-16 code units, null-terminated unless all 36 units are used.
 *
 *   offset  size      field
 *        0     4      end position: song position in ms after which nothing is shown
 *        4     4      not used
 *        8     4      line count
 *       12    72      first header text (36 units): shown on the title card above the middle
 *       84    72      second header text: shown below the middle
 *      156  224 x n   line records, each:
 *                       0   4  start (ms)
 *                       4   4  end (ms)
 *                       8  72  text, 36 units
 *                      80 144  36 character durations (4 each, ms); the list ends at the first
 *                              value <= 0
 *
 * Records are read while fewer than the line count were read and the block holds a whole one; the
 * first line with an empty text ends the lines. A block of VELMORA_LYRIC_HEADER_BYTES or fewer
 * switches the lyrics off.
 */

#ifndef VELMORA_LYRIC_BLOCK_H_
#define VELMORA_LYRIC_BLOCK_H_

/* Units of every text field, and durations per record. */
#define VELMORA_LYRIC_TEXT_UNITS 36
#define VELMORA_LYRIC_TEXT_BYTES (VELMORA_LYRIC_TEXT_UNITS * 2)

/* The header. */
#define VELMORA_LYRIC_END_POSITION_OFFSET 0
#define VELMORA_LYRIC_LINE_COUNT_OFFSET 8
#define VELMORA_LYRIC_TITLE_OFFSET 12
#define VELMORA_LYRIC_SECOND_TITLE_OFFSET (VELMORA_LYRIC_TITLE_OFFSET + VELMORA_LYRIC_TEXT_BYTES)
#define VELMORA_LYRIC_HEADER_BYTES \
  (VELMORA_LYRIC_SECOND_TITLE_OFFSET + VELMORA_LYRIC_TEXT_BYTES) /* 156 */

/* A line record, from the record's start. */
#define VELMORA_LYRIC_RECORD_START_OFFSET 0
#define VELMORA_LYRIC_RECORD_END_OFFSET 4
#define VELMORA_LYRIC_RECORD_TEXT_OFFSET 8
#define VELMORA_LYRIC_RECORD_DURATIONS_OFFSET \
  (VELMORA_LYRIC_RECORD_TEXT_OFFSET + VELMORA_LYRIC_TEXT_BYTES) /* 80 */
#define VELMORA_LYRIC_RECORD_BYTES \
  (VELMORA_LYRIC_RECORD_DURATIONS_OFFSET + VELMORA_LYRIC_TEXT_UNITS * 4) /* 224 */

/* Where record |index| starts in a block. */
#define VELMORA_LYRIC_RECORD_OFFSET(index) \
  (VELMORA_LYRIC_HEADER_BYTES + (index)*VELMORA_LYRIC_RECORD_BYTES)

#endif /* VELMORA_LYRIC_BLOCK_H_ */
