#!/usr/bin/env python3
"""Writes the regression seeds of one fuzz target beside its other seeds: the inputs of faults
found before (a key nested a hundred thousand elements deep, dates past the system clock's 2262,
a JPEG that declares 65500 x 65500 pixels, a megabyte of unclosed links or of braces, a frame
rate of 1e308/1e-308, a rendition whose quote never closes, stands inside a value or whose line
ends in two CRs, a long line in one-byte chunks, a manifest nested thousands deep, a progressive
JPEG of a thousand scans, a megabyte of bare links, a number of 64 KiB, sheets, subtitles and
tool output of empty lines and cells). The large ones are made here rather than kept in the
sources. The JPEG seeds start from a small picture made with ffmpeg.

usage: regression_seeds.py OUTPUT_DIRECTORY TARGET
"""
import hashlib
import pathlib
import shutil
import subprocess
import sys
import tempfile

MEGABYTE = 1 << 20


def repeated(part, size):
    return part * (size // len(part) + 1)


def nested(inner, depth, name=b"i"):
    return (b"<" + name + b">") * depth + inner + (b"</" + name + b">") * depth


def nested_levels(depth):
    return nested(b"", depth)


def bucket_answers():
    key = b"<Key>a/" + nested(b"deep/key.mp4", 100_000) + b"</Key>"
    listing = (b'<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">'
               b"<Contents>" + key + b"<ETag>&quot;e&quot;</ETag></Contents>"
               b"<Contents><Key>c&#13;r</Key></Contents></ListBucketResult>")
    uploads = (b"<ListMultipartUploadsResult><Upload>" + key + b"<UploadId>u</UploadId>"
               b"<Initiated>2024-01-01T00:00:00.000Z</Initiated></Upload></ListMultipartUploadsResult>")
    deleted = b"<DeleteResult><Error>" + key + b"<Code>" + nested(b"AccessDenied", 100_000, b"c") + b"</Code></Error></DeleteResult>"
    # Dates past what the system clock holds, in a listing and as an upload's start.
    far = (b"<ListBucketResult><Contents><Key>k</Key><LastModified>9999-12-31T23:59:59.999Z</LastModified></Contents>"
           b"</ListBucketResult>")
    started = (b"<ListMultipartUploadsResult><Upload><Key>k</Key><UploadId>u</UploadId>"
               b"<Initiated>4048-01-01T00:00:00.000Z</Initiated></Upload></ListMultipartUploadsResult>")
    return [listing, uploads, deleted, far, started]


def small_jpeg():
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        print("regression_seeds.py: no ffmpeg, so no JPEG seeds", file=sys.stderr)
        return None
    with tempfile.TemporaryDirectory() as directory:
        out = pathlib.Path(directory) / "small.jpg"
        subprocess.run([ffmpeg, "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24", "-frames:v", "1",
                        "-f", "mjpeg", str(out)], check=True)
        return out.read_bytes()


def with_size(jpeg, width, height, marker=0xC0):
    at = jpeg.index(b"\xff\xc0")
    patched = bytearray(jpeg)
    patched[at + 1] = marker
    patched[at + 5:at + 9] = bytes([height >> 8, height & 0xFF, width >> 8, width & 0xFF])
    return bytes(patched)


def with_exif(jpeg, tiff):
    body = b"Exif\0\0" + tiff
    segment = b"\xff\xe1" + (len(body) + 2).to_bytes(2, "big") + body
    return jpeg[:2] + segment + jpeg[2:]


def with_scans(jpeg, scans, width, height):
    """The picture made progressive and declaring another size, its scan replaced by `scans`
    first DC scans of every component with two bytes of data each: each scan is a pass over the
    whole declared picture."""
    progressive = with_size(jpeg, width, height, marker=0xC2)
    at = progressive.index(b"\xff\xda")
    length = progressive[at + 2] << 8 | progressive[at + 3]
    header = bytearray(progressive[at:at + 2 + length])
    header[-3:] = b"\0\0\0"
    return progressive[:at] + (bytes(header) + b"\0\0") * scans + b"\xff\xd9"


def posters():
    jpeg = small_jpeg()
    if jpeg is None:
        return []
    upright = b"MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0"
    return [
        jpeg,
        with_size(jpeg, 65500, 65500),
        with_size(jpeg, 16000, 12000),
        with_size(jpeg, 65500, 1),
        with_size(jpeg, 14000, 14000, marker=0xC2),
        with_exif(jpeg, upright),
        with_exif(with_size(jpeg, 65500, 65500), upright),
        with_exif(jpeg, b"II\x2a\0\xff\xff\xff\xff"),
        with_exif(jpeg, b"MM\0\x2a\0\0\0\x08\xff\xff"),
        with_scans(jpeg, 1008, 7000, 5000),
        with_scans(jpeg, 2500, 8000, 6000),
    ]


def pages():
    return [repeated(b"<link rel=stylesheet href=https://a.example.com/x.css ", MEGABYTE)]


def loudnorm_output():
    measurement = (b'[Parsed_loudnorm_0 @ 0x1]\n{\n\t"input_i" : "-23.00",\n\t"input_tp" : "-2.00",\n'
                   b'\t"input_lra" : "1.00",\n\t"input_thresh" : "-33.00",\n\t"target_offset" : "0.00"\n}\n')
    return [measurement + repeated(b"{", MEGABYTE), repeated(b"{", MEGABYTE) + measurement,
            repeated(b'{"input_i":', MEGABYTE)]


def probe_answers():
    def probe(rate):
        return (b'{"streams": [{"index": 0, "codec_type": "video", "width": 64, "height": 36, '
                b'"avg_frame_rate": "' + rate + b'", "r_frame_rate": "' + rate + b'", '
                b'"side_data_list": [{"side_data_type": "Display Matrix", "rotation": -9223372036854775808}]}, '
                b'{"index": 1, "codec_type": "audio", "channels": 2}], "format": {"duration": "10.000000"}}')
    return [probe(b"1e308/1e-308"), probe(b"1e-308/1e308"), probe(b"90000/1")]


def manifests():
    nested = (b'<?xml version="1.0"?><MPD><Period><AdaptationSet contentType="text">' + nested_levels(8000) +
              b"</AdaptationSet></Period></MPD>")
    rendition = b'#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI="a.m3u8",GROUP-ID="audio",NAME="stereo"'
    return [nested, rendition + b"," * 60000 + b"\n", rendition + b"," * 60000 + b"CHANNELS=2\n",
            rendition + b',NAME="open' + b"," * 60000 + b"\n",
            b'#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI="a.m3u8",GROUP-ID="audio",NAME="stereo,DEFAULT=NO,CHANNELS="2"\n'
            b'#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO="audio"\nv.m3u8\n',
            b"#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:6.0,\r\r\n#EXT-X-BYTERANGE:10@0\na.m4s\n",
            # An audio rendition whose line ends in two CRs, which read otherwise once rewritten.
            b'#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI="a.m3u8",GROUP-ID="audio",NAME="stereo",CHANNELS="2"\n'
            b"#EXT-X-MEDIA:TYPE=AUDIO\r\r\n",
            # Audio renditions with quotes inside values, which read otherwise once rewritten.
            (b'#EX(-X-MEDIA:TYPE=AUDIO,UR\x06\x06\x06#EXTM3U\n#<Period>DIA:TYPE=SUBTI'
            b'TLES,URI="s.m3u8",GROUP-ID="3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI="'
            b'a.m3u8",GROUPTYPE=AUDIO,UR\x06\x06\x06#EXTM3U\n#<Period>DIA:TYPE=SUBTI'
            b'TLES,URI="s.m3u8",GROUP-ID="3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI="'
            b'a.m3u8",GROUP-ID="audio",NAME="stereo,DEFtext",NAME="en",DEF'
            b'AULT=NO\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\x00\x00\x00\xf53u8",GROUP-ID="audio'
            b'",NAME="stereo",DEFAULT=YES,AUTOSELECT=YES,CHAN"3U\n#EXT-X-ME'
            b'DIA:TYLES,URI="s.m3u8",GROUP-ID="3U\n#EXT-X-MEDIA:TYPE=AUDIO,'
            b'URI="a.m3u8",GROUP-ID="audio",NAME="stereo,DEFtext",NAME="en'
            b'",DEFAULT=NO\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\x00\x00\x00\xf53u8",GROUP-ID=R'
            b'\x00\x00\xdb\'\xaf",NAME="stereo",DEFAULT=YES,AUTOSELECT=YES,CHANNELS="2"'
            b'\n\x06\x06\x06\x06\x06\x06\x06\x06\x06\x16\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06\x06I="a_sterR\x06\x06\x06#EXTM3'
            b'U\n#EXT-X-MEDIA:TYPE=SUBTITLES,URI="s.m3u8",GROUP-ID="3U\n#EXT'
            b'-X-MEDIA:TYPE=AUDIO,URI="a.m3u8",GROUP-ID="audio",NAME="ster'
            b'eo,DEFtext",NAME="en",DEFAULT=NO\n#EXT-X-MEDIA:TYPE=AUDIO,URI'
            b'=\x00\x00\x00\xf53u8PE=AUDIO,URI="a.m3u8",GROUP-ID="audio",NAME="stereo,'
            b'DEFtext",NAME="en",DEFAULT=NO\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\x00\x00'
            b'\x00\xf53u8",GROUP-ID="audio",NAME="stereo",DEEXT-X-MEDIA:TYPE=AUD'
            b'IO,URI=\x00\x00\x00\xf53u8"FAULT=YES,AUTOSELECT=8",GROUP-ID="subtitles",'
            b'LANGUAGE="en",NAME="EnglYES,CHANNELS="2"\n\x06\x06\x06\x06\x06\x06\x06\x06\x06\x16\x06\x06\x06\x06\x06\x06\x06\x06e'
            b'o.m1u8"')]


def description_markup():
    return [repeated(b"https://a ", MEGABYTE)[:MEGABYTE], repeated(b"see https://example.com/a and more text, ", MEGABYTE)[:MEGABYTE]]


def records():
    return [b"[1" + b"0" * (64 * 1024) + b"e999]", b'{"title": 1' + b"0" * (64 * 1024) + b"}"]


def subtitles():
    return [b"1\n00:00:01,000 --> 00:00:02,000\nA\n" + b"\n" * (MEGABYTE - 64), b"\r\n" * (MEGABYTE // 2 - 64) + b"00:00:01,000 --> 00:00:02,000\n"]


def sheets(size):
    return [b"File\n" + b"\n" * size, b"File," + b"," * size + b"\n", b"File,Title\n" + repeated(b"a,b\n", size)[:size],
            b"File\n" + repeated(b'"",\r\n', size)[:size]]


def progress_lines():
    return [b"\x01" + repeated(b"out_time_us=1", 256 * 1024), b"\x03out_time_us=-1\nout_time_ms=9223372036854775807\r\n",
            b"\x40" + b"\n" * (256 * 1024), b"\x40" + repeated(b"error\r\n", 256 * 1024)[:256 * 1024]]


TARGETS = {"bucket_answers": bucket_answers, "posters": posters, "pages": pages, "loudnorm_output": loudnorm_output,
           "probe_answers": probe_answers, "manifests": manifests, "progress_lines": progress_lines,
           "description_markup": description_markup, "records": records, "subtitles": subtitles,
           "delimited_text": lambda: sheets(MEGABYTE - 16), "bulk_sheet": lambda: sheets(256 * 1024)}


def main(arguments):
    output, target = pathlib.Path(arguments[0]), arguments[1]
    make = TARGETS.get(target)
    if make is None:
        return
    output.mkdir(parents=True, exist_ok=True)
    seeds = make()
    for seed in seeds:
        (output / ("regression-" + hashlib.sha1(seed).hexdigest())).write_bytes(seed)
    print(f"{target}: {len(seeds)} regression seeds")


if __name__ == "__main__":
    main(sys.argv[1:])
