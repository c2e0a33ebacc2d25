# Sourced by the build scripts: every build goes through ccache, with paths
# taken relative to the checkout so that clones and worktrees share the cache.
CCACHE_BASEDIR=$(pwd)
export CCACHE_BASEDIR
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/karvath-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
export CCACHE_NOHASHDIR=1
