# Kordo environment for login shells, installed by "kordo install" as
# /etc/profile.d/kordo_env.sh.
export KORDO_HOME=/opt
export JAVA_HOME=/usr/local/amazon-corretto-8.442.06.1-linux-x64
export PGHOME=/opt/kordo-core/pgsql
export PGDATA=/opt/kordo-core/pgsql/data
export PATH=$JAVA_HOME/bin:$PGHOME/bin:/opt/kordo-core/bin:/opt/kordo-agent/bin:/opt/kordo-web/bin:$PATH
