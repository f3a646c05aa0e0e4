# The tests of fast kernels again with the instruction set capped by
# KIV_SIMD, so that the SSE2 and SSE4.1 versions run in every test run
# even on a processor with AVX2 (which the plain runs use), and the AVX2
# versions on a processor with AVX-512. Each entry is
# <package dir>/<test name>, a GoogleTest binary or a tcltest file; the
# copies are named simd-<level>/<package dir>/<test name>.
# Included from the top CMakeLists.txt after the tests are defined.

# Kernels with an SSE2 (or base x86-64) version below AVX2 or AVX-512: the
# transforms, motion compensation, byte arithmetic, colour conversion,
# start-code and SAD search, the audio synthesis and IMDCT, the kernel
# filters, the 2x2 shrink, image maps.
set(KIV_SIMD_TESTS_SSE2
  basic/cpu_test basic/dct_test basic/dct_islow_test basic/motion_test
  basic/motion_macroblock_test basic/image_test basic/dct
  color/colorspace_test color/colorspace color/ycc_test
  jpeg/jpeg_peer_test jpeg/jpeg_pixels jpeg/jpeg_scan jpeg/jpeg_encode_planes_test
  mpeg/mpeg_pic mpeg/mpegenc_test mpeg/startcode_test
  mpeg/mpegaudio_fast_test mpeg/mpegaudio_l3
  kernel/kernel_test
  bytegeom/bytegeom_test imap/imagemap_test imap/imap)
# Kernels with an SSE4.1 (or SSSE3) version: the transforms and what decodes
# through them, and the RGB interleaving of PNM bodies.
set(KIV_SIMD_TESTS_SSE41
  basic/cpu_test basic/dct_test basic/dct_islow_test basic/motion_test
  basic/motion_macroblock_test basic/dct
  jpeg/jpeg_peer_test jpeg/jpeg_pixels jpeg/jpeg_scan
  mpeg/mpeg_pic
  pnm/pnm_test pnm/pnm_body)

# Kernels with an AVX2 version below an AVX-512 one (the forward DCT of
# sample rows, the inverse DCT's general and row-sparse blocks and the JPEG
# quantiser and coding loop), for processors that
# have AVX-512, where the plain runs take that.
set(KIV_SIMD_TESTS_AVX2
  basic/dct_test basic/inverse_words_test basic/sparse_inverse_test
  jpeg/jpeg_encode_planes_test)

# The copies run beside the plain tests, so each level has its own working
# and temporary directory: a test's scratch files must not collide.
function(kiv_simd_tests level)
  set(work ${CMAKE_BINARY_DIR}/simd-${level})
  file(MAKE_DIRECTORY ${work})
  foreach(entry ${ARGN})
    string(REPLACE "/" ";" parts ${entry})
    list(GET parts 0 dn)
    list(GET parts 1 tn)
    if(dn STREQUAL "tests")
      set(tdir ${CMAKE_SOURCE_DIR}/tests)
    else()
      set(tdir ${CMAKE_SOURCE_DIR}/packages/${dn}/tests)
    endif()
    set(name simd-${level}/${dn}/${tn})
    if(EXISTS ${tdir}/${tn}.test)
      add_test(NAME ${name} COMMAND kivsh ${CMAKE_SOURCE_DIR}/tests/tcltest_runner.tcl ${tdir}/${tn}.test
                                    -tmpdir ${work})
    elseif(EXISTS ${tdir}/${tn}.cpp AND TARGET ${dn}_${tn})
      add_test(NAME ${name} COMMAND ${dn}_${tn})
    elseif(EXISTS ${tdir}/${tn}.cpp)
      continue()  # GoogleTest is absent: the plain run is skipped as well
    else()
      message(FATAL_ERROR "tests/simd_levels.cmake: no test ${entry}")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${KIV_TEST_ENV};KIV_SIMD=${level}"
                                             WORKING_DIRECTORY ${work} TIMEOUT 600)
  endforeach()
endfunction()

kiv_simd_tests(sse2 ${KIV_SIMD_TESTS_SSE2})
kiv_simd_tests(sse4.1 ${KIV_SIMD_TESTS_SSE41})
kiv_simd_tests(avx2 ${KIV_SIMD_TESTS_AVX2})
