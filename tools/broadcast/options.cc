// Copyright the Velmora authors.

#include "tools/broadcast/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#ifndef VELMORA_BROADCAST_VERSION
#define VELMORA_BROADCAST_VERSION "0.1.0"
#endif

namespace broadcast {
namespace {

// Printed before the --help hint by UsageError, which handles every command-line error.
constexpr char kUsage[] = "usage: velmora_broadcast [OPTION]...\n";

// The manual printed by --help. The ranges and rules it states are the ones ParseOptions checks
// below, so a change to one belongs in the other.
constexpr char kHelp[] =
    "usage: velmora_broadcast [OPTION]...\n"
    "\n"
    "Goes live from the command line: a camera as the picture, a microphone as the sound, an\n"
    "optional second picture in the bottom-right corner, overlays, and the result recorded to an\n"
    "FLV file, published to an RTMP server, shown in a preview window, or all at once.\n"
    "\n"
    "Sources:\n"
    "  -l, --list-devices       list the cameras (with their formats) and microphones, and exit\n"
    "  -c, --camera NAME        the camera, by the name --list-devices shows (default: the first)\n"
    "  -m, --microphone NAME    the microphone (default: the default one, else the first)\n"
    "      --no-audio           no microphone: the sound is silence\n"
    "  Without capture hardware, VELMORA_VIRTUAL_DEVICES=1 adds a test-pattern camera and a\n"
    "  test-tone microphone.\n"
    "\n"
    "Picture in picture (one of):\n"
    "      --pip-camera NAME    a second camera\n"
    "      --pip-media FILE     a media file\n"
    "      --pip-stream URL     a network stream\n"
    "      --pip-image FILE     a picture (PNG, JPEG, GIF, BMP, WebP...)\n"
    "      --pip-screen X,Y,W,H an area of the X screen\n"
    "      --pip-size WxH       its size on the output (default 240x180)\n"
    "      --effect FILE        an animated effect over the whole picture (a GIF, an animated\n"
    "                           PNG or the first file of a numbered PNG sequence)\n"
    "\n"
    "Overlays (the date and time in UTC are always drawn at the top right):\n"
    "      --subtitle TEXT      a line of text at the bottom\n"
    "      --no-logo            leave the logo out of the top-right corner\n"
    "      --lyrics FILE        karaoke lyrics, sung from the start of the broadcast (format "
    "below)\n"
    "\n"
    "Output:\n"
    "  -s, --size WxH           output and encode size, even numbers, 16x16 to 3840x2160\n"
    "                           (default 640x480)\n"
    "  -r, --fps N              frames per second, 1 to 60 (default 15): the camera is asked\n"
    "                           for this rate and a faster one is paced down to it, so the\n"
    "                           recording holds the rate it declares\n"
    "      --sample-rate N      sound samples per second: 8000 to 96000 (default 44100)\n"
    "      --channels N         1 or 2 (default 2)\n"
    "  -o, --record FILE        record to this FLV file (created or truncated)\n"
    "  -p, --publish URL        publish to rtmp://host[:port]/application/stream,\n"
    "                           rtmps://host[:port]/application/stream (TLS; the server's\n"
    "                           certificate is checked) or\n"
    "                           srt://host:port[?streamid=ID&passphrase=P&latency=MS]; up to\n"
    "                           three times: the first that connects is used, the others take\n"
    "                           over when it fails\n"
    "  -b, --bitrate KBPS       publishing video bit rate, 100 to 50000 (default 880; a\n"
    "                           recording is encoded at constant quality instead)\n"
    "      --no-adaptive-bitrate\n"
    "                           keep the publishing bit rate as set; by default it is lowered\n"
    "                           while the link carries less (more than about 200 ms of the\n"
    "                           stream waiting) and raised again in steps when it recovers\n"
    "      --audio-bitrate KBPS AAC bit rate of the recording and the publish, 16 to 320\n"
    "                           (default 128, above the library's own default of 32)\n"
    "      --record-quality N   the recording's constant quality, 0 (best, largest) to 51\n"
    "                           (smallest) (default 20)\n"
    "      --ca-file FILE       PEM certificates an rtmps server's certificate must chain to\n"
    "                           (default: the system's store)\n"
    "      --connect-timeout S  give up when no URL connected within S seconds (default 10)\n"
    "  -d, --duration S         end after S seconds (default: run until Ctrl-C)\n"
    "      --snapshot FILE      write the last composed picture as PNG when the broadcast ends\n"
    "      --preview            show the composed picture in a window, status line under it;\n"
    "                           closing the window ends the broadcast\n"
    "  At least one of --record, --publish, --preview or --snapshot is needed. No output may be\n"
    "  an input or another output (a link to one included), and an option of one value is\n"
    "  given once.\n"
    "\n"
    "Messages:\n"
    "  -q, --quiet              no status line\n"
    "  -v, --verbose            also the engine's informational messages\n"
    "  -h, --help               show this help and exit\n"
    "  -V, --version            show the version and exit\n"
    "\n"
    "On a terminal, a status line is rewritten every second: seconds running, pictures composed\n"
    "and encoded per second (encoded: counted in the recording), bit rate sent, publishing queue\n"
    "depth, the connected server, reconnections and the recording's size. A summary follows at\n"
    "the end. Ctrl-C or SIGTERM ends the broadcast cleanly, the recording included.\n"
    "\n"
    "Lyrics file (UTF-8 text, one item per line):\n"
    "  # comment\n"
    "  [ti:Title]                 title card text above the middle, shown before the song\n"
    "  [ar:Second line]           title card text below the middle\n"
    "  [length:01:30.00]          nothing is shown after this song position (default: 1 s after\n"
    "                             the last line)\n"
    "  [00:12.00]<00:12.00>Shine <00:12.60>on <00:13.10>me<00:14.00>\n"
    "  A lyric line starts with its time [mm:ss.xx] (several times: sung at each). A word time\n"
    "  <mm:ss.xx> says when the text after it starts; a last word time with no text ends the "
    "line;\n"
    "  otherwise a line ends where the next starts. A line without word times is sung evenly.\n"
    "  A time alone is a pause. Lines hold at most 36 characters. Lines show in pairs.\n"
    "  A sample, demo_song.lrc, sits beside this program.\n"
    "\n"
    "Exit status:\n"
    "  0  the broadcast ran and ended (its duration passed, Ctrl-C, SIGTERM or the window closed)\n"
    "  1  a device, plug-in, file or output could not be set up (the reason is printed)\n"
    "  2  bad command line\n"
    "  3  an output failed while running (the recording could not be written, or no publish URL\n"
    "     could be reached)\n";

// A whole decimal number from |low| to |high|, nothing else.
std::optional<int32_t> ParseInt(const char* text, int32_t low, int32_t high) {
  // Requiring a digit first refuses "-5", "+5" and leading blanks, all of which strtoll would
  // accept.
  if (text == nullptr || *text < '0' || *text > '9')
    return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // The value is parsed as long long so that it is compared with the range before the cast to
  // int32_t. A value past long long sets errno to ERANGE and is refused.
  const long long value = std::strtoll(text, &end, 10);
  // Trailing text such as "10x" leaves |end| off the terminator and is refused.
  if (errno != 0 || end == nullptr || *end != '\0' || value < low || value > high)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

// Seconds as a plain decimal ("10", "2.5"), above 0 and at most |high|.
std::optional<double> ParseSeconds(const char* text, double high) {
  // Only digits and dots get through, which refuses signs, blanks, exponents, "inf" and "nan".
  // ".5" passes and gives 0.5.
  if (text == nullptr || ((*text < '0' || *text > '9') && *text != '.'))
    return std::nullopt;
  // "1.2.3" passes this loop, but strtod stops at the second dot and the |end| check below refuses
  // it.
  for (const char* p = text; *p; ++p) {
    if ((*p < '0' || *p > '9') && *p != '.')
      return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  // Zero ("0", "0.0") is refused, as is anything above |high|.
  if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(value) || value <= 0 ||
      value > high) {
    return std::nullopt;
  }
  return value;
}

// "WxH" with both parts whole numbers in [low_w, high_w] and [low_h, high_h].
bool ParseSize(const char* text, int32_t high_w, int32_t high_h, int32_t* width, int32_t* height) {
  // Splits at the first 'x': "640x480" gives 640 and 480. In "640x480x2" the height part "480x2"
  // fails ParseInt. Both parts must be at least 16.
  const char* x = std::strchr(text, 'x');
  if (x == nullptr)
    return false;
  const std::string w(text, x);
  const auto parsed_w = ParseInt(w.c_str(), 16, high_w);
  const auto parsed_h = ParseInt(x + 1, 16, high_h);
  if (!parsed_w || !parsed_h)
    return false;
  *width = *parsed_w;
  *height = *parsed_h;
  return true;
}

// Exactly four comma-separated whole numbers: X and Y from 0, width and height from 1, each at
// most 16384. "1,2,3" fails at the third part, which needs a comma after it; "1,2,3,4,5" fails at
// the fourth, which must have none.
bool ParseArea(const char* text, int32_t area[4]) {
  std::string rest(text);
  for (int i = 0; i < 4; ++i) {
    const size_t comma = rest.find(',');
    if ((i < 3) != (comma != std::string::npos))
      return false;
    const std::string part = rest.substr(0, comma);
    const auto value = ParseInt(part.c_str(), i < 2 ? 0 : 1, 16384);
    if (!value)
      return false;
    area[i] = *value;
    rest = i < 3 ? rest.substr(comma + 1) : std::string();
  }
  return true;
}

// The values start at 1000, above any short option letter getopt_long returns, so one switch can
// tell long-only options from short ones.
enum LongOnly {
  kNoAudio = 1000,
  // kPipCamera to kPipImage must stay consecutive and in the order of the |kinds| array in
  // ParseOptions, which is indexed by option - kPipCamera.
  kPipCamera,
  kPipMedia,
  kPipStream,
  kPipImage,
  kPipScreen,
  kPipSize,
  kEffect,
  kSubtitle,
  kNoLogo,
  kLyrics,
  kSampleRate,
  kChannels,
  kConnectTimeout,
  kSnapshot,
  kAudioBitrate,
  kRecordQuality,
  kCaFile,
  kPreview,
  kNoAdaptiveBitrate,
};

// Options that hold one value (the picture-in-picture sources are counted together, publish URLs
// may be given up to three times).
constexpr int kSingleValued[] = {
    'c',       'm',           kPipSize,       kEffect, kSubtitle, kLyrics,         's',
    'r',       kSampleRate,   kChannels,      'o',     'b',       kConnectTimeout, 'd',
    kSnapshot, kAudioBitrate, kRecordQuality, kCaFile};

}  // namespace

ParseResult ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  // Long options with a short form return its letter, so both spellings reach the same case.
  static const struct option kOptions[] = {
      {"list-devices", no_argument, nullptr, 'l'},
      {"camera", required_argument, nullptr, 'c'},
      {"microphone", required_argument, nullptr, 'm'},
      {"no-audio", no_argument, nullptr, kNoAudio},
      {"pip-camera", required_argument, nullptr, kPipCamera},
      {"pip-media", required_argument, nullptr, kPipMedia},
      {"pip-stream", required_argument, nullptr, kPipStream},
      {"pip-image", required_argument, nullptr, kPipImage},
      {"pip-screen", required_argument, nullptr, kPipScreen},
      {"pip-size", required_argument, nullptr, kPipSize},
      {"effect", required_argument, nullptr, kEffect},
      {"subtitle", required_argument, nullptr, kSubtitle},
      {"no-logo", no_argument, nullptr, kNoLogo},
      {"lyrics", required_argument, nullptr, kLyrics},
      {"size", required_argument, nullptr, 's'},
      {"fps", required_argument, nullptr, 'r'},
      {"sample-rate", required_argument, nullptr, kSampleRate},
      {"channels", required_argument, nullptr, kChannels},
      {"record", required_argument, nullptr, 'o'},
      {"publish", required_argument, nullptr, 'p'},
      {"bitrate", required_argument, nullptr, 'b'},
      {"audio-bitrate", required_argument, nullptr, kAudioBitrate},
      {"record-quality", required_argument, nullptr, kRecordQuality},
      {"ca-file", required_argument, nullptr, kCaFile},
      {"connect-timeout", required_argument, nullptr, kConnectTimeout},
      {"duration", required_argument, nullptr, 'd'},
      {"snapshot", required_argument, nullptr, kSnapshot},
      {"preview", no_argument, nullptr, kPreview},
      {"no-adaptive-bitrate", no_argument, nullptr, kNoAdaptiveBitrate},
      {"quiet", no_argument, nullptr, 'q'},
      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  *options = Options();
  // Lets the size check after the loop tell an explicit --pip-size from the default.
  bool pip_size_given = false;
  std::set<int> given_once;  // the single-valued options seen so far
  // Resets getopt's scan, so the parse starts at argv[1] even if getopt was used before.
  optind = 1;
  opterr = 0;  // the messages below say it in this program's words
  // The first picture-in-picture source wins. A second one, of any kind, is an error and not a
  // replacement.
  auto set_pip = [&](PipKind kind, const char* value) {
    if (options->pip_kind != PipKind::kNone) {
      *error = "one picture-in-picture source only";
      return false;
    }
    if (*value == '\0') {
      *error = "the picture-in-picture source needs a name, file or address";
      return false;
    }
    options->pip_kind = kind;
    options->pip = value;
    return true;
  };
  // Each pass handles one option. Any error returns at once with |error| set, and |options| is
  // left partly filled.
  for (;;) {
    int long_index = -1;
    // The leading ':' in the short-option string makes a missing value return ':' instead of '?',
    // so the two cases get different messages.
    const int option = getopt_long(argc, argv, ":lc:m:s:r:o:p:b:d:qvhV", kOptions, &long_index);
    if (option == -1)
      break;
    // The option as given: a short one by its letter, a long one by its whole word.
    std::string given;
    // long_index is set only when a long option matched. An unknown long option comes back as '?'
    // with no index, hence the argv lookup below.
    if (long_index >= 0)
      given = std::string("--") + kOptions[long_index].name;
    else if ((option == '?' || option == ':') && std::strncmp(argv[optind - 1], "--", 2) == 0)
      given = std::string(argv[optind - 1]).substr(0, std::strcspn(argv[optind - 1], "="));
    else if (option == '?' || option == ':')
      given = std::string("-") + static_cast<char>(optopt);
    else
      given = std::string("-") + static_cast<char>(option);
    // A publish address may hold a stream key (a password to the channel): never repeated.
    auto bad_value = [&](const std::string& wants) {
      *error = "option '" + given + "' takes " + wants +
               (option == 'p' ? std::string() : ", not '" + std::string(optarg) + "'");
      // For --publish the bad value is left out of the message, because the address may hold a
      // stream key.
      return ParseResult::kUsageError;
    };
    // An option that holds one value, given again, would silently replace the first.
    if (std::find(std::begin(kSingleValued), std::end(kSingleValued), option) !=
            std::end(kSingleValued) &&
        !given_once.insert(option).second) {
      *error = "option '" + given + "' is given more than once (it takes one value)";
      return ParseResult::kUsageError;
    }
    // Repeats of single-valued options were refused above, so the cases below store their value
    // without checking for an earlier one.
    switch (option) {
      case 'h':
        return ParseResult::kHelp;
      case 'V':
        return ParseResult::kVersion;
      case 'l':
        options->list_devices = true;
        break;
      case 'c':
      case 'm':
        // An empty name would be indistinguishable from the default, so it is refused.
        if (*optarg == '\0')
          return bad_value("a device name");
        (option == 'c' ? options->camera : options->microphone) = optarg;
        break;
      case kNoAudio:
        options->no_audio = true;
        break;
      case kPipCamera:
      case kPipMedia:
      case kPipStream:
      case kPipImage: {
        // Maps kPipCamera, kPipMedia, kPipStream and kPipImage to PipKind in enum order.
        const PipKind kinds[] = {PipKind::kCamera, PipKind::kMedia, PipKind::kStream,
                                 PipKind::kImage};
        if (!set_pip(kinds[option - kPipCamera], optarg))
          return ParseResult::kUsageError;
        break;
      }
      case kPipScreen:
        // The area is checked before the one-source rule, so a malformed area is reported as a bad
        // value even when another source came first.
        if (!ParseArea(optarg, options->screen_area))
          return bad_value("X,Y,WIDTH,HEIGHT (whole numbers, width and height at least 1)");
        if (!set_pip(PipKind::kScreen, optarg))
          return ParseResult::kUsageError;
        break;
      // The size is not compared with the output size here, since --size may come later. That
      // comparison runs after the loop.
      case kPipSize:
        if (!ParseSize(optarg, 3840, 2160, &options->pip_width, &options->pip_height))
          return bad_value("WIDTHxHEIGHT from 16x16 to 3840x2160");
        pip_size_given = true;
        break;
      case kEffect:
      case kLyrics:
      case kSnapshot:
      case kCaFile:
      case 'o':
        if (*optarg == '\0')
          return bad_value("a file name");
        (option == kEffect   ? options->effect
         : option == kLyrics ? options->lyrics
         : option == kCaFile ? options->ca_file
         : option == 'o'     ? options->record
                             : options->snapshot) = optarg;
        break;
      case kSubtitle:
        options->subtitle = optarg;
        break;
      case kNoLogo:
        options->logo = false;
        break;
      case 's':
        // Odd sizes are refused: "641x480" passes ParseSize but fails here.
        if (!ParseSize(optarg, 3840, 2160, &options->width, &options->height) ||
            options->width % 2 || options->height % 2) {
          return bad_value("WIDTHxHEIGHT, even numbers from 16x16 to 3840x2160");
        }
        break;
      case 'r': {
        const auto fps = ParseInt(optarg, 1, 60);
        if (!fps)
          return bad_value("a whole number of frames per second from 1 to 60");
        options->fps = *fps;
        break;
      }
      case kSampleRate: {
        const auto rate = ParseInt(optarg, 8000, 96000);
        if (!rate)
          return bad_value("a whole number of samples per second from 8000 to 96000");
        options->sample_rate = *rate;
        break;
      }
      case kChannels: {
        const auto channels = ParseInt(optarg, 1, 2);
        if (!channels)
          return bad_value("1 or 2");
        options->channels = *channels;
        break;
      }
      case 'p':
        // The count is checked before the address, so a fourth URL is refused even when it is well
        // formed.
        if (options->publish.size() == 3) {
          *error = "at most three publish URLs";
          return ParseResult::kUsageError;
        }
        // Only the scheme prefix is checked here; the rest of the address is not parsed.
        if (std::strncmp(optarg, "rtmp://", 7) != 0 && std::strncmp(optarg, "rtmps://", 8) != 0 &&
            std::strncmp(optarg, "srt://", 6) != 0)
          return bad_value("an address rtmp://, rtmps:// or srt:// (see --help)");
        // The accepted length is at most 1022 bytes.
        if (std::strlen(optarg) >= 1023)
          return bad_value("an address shorter than 1023 bytes");
        options->publish.push_back(optarg);
        break;
      case 'b': {
        const auto rate = ParseInt(optarg, 100, 50000);
        if (!rate)
          return bad_value("kbit/s from 100 to 50000");
        options->bitrate_kbps = *rate;
        break;
      }
      case kAudioBitrate: {
        const auto rate = ParseInt(optarg, 16, 320);
        if (!rate)
          return bad_value("kbit/s from 16 to 320");
        options->audio_bitrate_kbps = *rate;
        break;
      }
      case kRecordQuality: {
        const auto crf = ParseInt(optarg, 0, 51);
        if (!crf)
          return bad_value("a quality from 0 (best, largest) to 51 (smallest)");
        options->record_crf = *crf;
        break;
      }
      case kConnectTimeout: {
        // Fractions are allowed: "0.5" waits half a second.
        const auto seconds = ParseSeconds(optarg, 3600);
        if (!seconds)
          return bad_value("seconds above 0, at most 3600");
        options->connect_timeout_s = *seconds;
        break;
      }
      case 'd': {
        // 31 days is 2678400 seconds.
        const auto seconds = ParseSeconds(optarg, 31 * 24 * 3600);
        if (!seconds)
          return bad_value("seconds above 0 (like 10 or 2.5), at most 31 days");
        options->duration_s = *seconds;
        break;
      }
      case kPreview:
        options->preview = true;
        break;
      case kNoAdaptiveBitrate:
        options->adaptive_bitrate = false;
        break;
      case 'q':
        options->quiet = true;
        break;
      case 'v':
        options->verbose = true;
        break;
      // Returned for a missing value because the short-option string starts with ':'.
      case ':':
        *error = "option '" + given + "' needs a value";
        return ParseResult::kUsageError;
      // Reached for '?', an unknown option or an ambiguous long prefix.
      default:
        *error = "unknown option '" + given + "'";
        return ParseResult::kUsageError;
    }
  }
  // By default getopt_long moves non-option arguments to the end, so any left from optind on are
  // stray words, wherever they stood on the command line.
  if (optind < argc) {
    *error = std::string("unexpected argument '") + argv[optind] + "' (every input is an option)";
    return ParseResult::kUsageError;
  }
  if (options->no_audio && !options->microphone.empty()) {
    *error = "--no-audio and --microphone exclude each other";
    return ParseResult::kUsageError;
  }
  // Listing devices needs no output, so it skips the output and picture-size checks below.
  if (options->list_devices)
    return ParseResult::kRun;
  // Checked after the loop, so the order of options does not matter.
  if (options->record.empty() && options->publish.empty() && !options->preview &&
      options->snapshot.empty()) {
    *error = "nothing to do: give --record, --publish, --preview or --snapshot";
    return ParseResult::kUsageError;
  }
  // The picture-in-picture size matters only when there is one (or it was asked for).
  if ((options->pip_kind != PipKind::kNone || pip_size_given) &&
      (options->pip_width > options->width || options->pip_height > options->height)) {
    *error = "the picture-in-picture size " + std::to_string(options->pip_width) + "x" +
             std::to_string(options->pip_height) + (pip_size_given ? "" : " (the default)") +
             " must not be larger than the output size " + std::to_string(options->width) + "x" +
             std::to_string(options->height) + (pip_size_given ? "" : "; give --pip-size");
    // With --size 160x120 and --pip-size 320x240 both sizes are named. Without --pip-size, the
    // default size is marked as the default and the user is told to give --pip-size.
    return ParseResult::kUsageError;
  }
  return ParseResult::kRun;
}

void PrintHelp() {
  // Goes to standard output, so the manual can be piped or paged; the caller exits with kExitOk.
  std::fputs(kHelp, stdout);
}

void PrintVersion() {
  // The version is the VELMORA_BROADCAST_VERSION macro, which a build may define in place of the
  // one above.
  std::printf("velmora_broadcast %s\n", VELMORA_BROADCAST_VERSION);
}

int UsageError(const std::string& message) {
  // The message, the usage line and the hint all go to standard error. The returned kExitUsage is
  // what main returns.
  std::fprintf(stderr,
               "velmora_broadcast: %s\n%sTry 'velmora_broadcast --help' for more information.\n",
               message.c_str(), kUsage);
  return kExitUsage;
}

}  // namespace broadcast
