#!/bin/sh
# Builds every libFuzzer harness and runs each for the given seconds.
echo "no fuzz harnesses yet"
