#!/usr/bin/env bash
# Every name libkzv16.so makes visible is one of the library's routines: the
# KZ routines by name, the other families by their prefixes.
set -u
lib=$1
names=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}')
if [ -z "$names" ]; then
  echo "FAIL: no dynamic symbols read from $lib"
  exit 1
fi
kz="KZINIT KZDONE KZVERSION KZSETPROCESSORS KZCLP KZGETCLP KZMSG KZMSGINPUT KZRT1 KZRT2 KZRT3 KZRT4 KZSETA
KZRPRT KZMATSOLVER KZLOAD KZLOADQP KZSRCC KZRCCI KZRCCM KZMPSF KZMPSI KZMPSQP KZDBFI KZDBFM KZOK KZMODEL
KZSETSC KZGETSC KZUNDO KZSOLV KZSOLVLIST KZSOLVADDLIST KZACT KZDUAL KZACTC KZDUALC KZVAR KZNAME KZNDXNUM
KZSTONAM KZANAL KZANALA KZANALAX KZANALB KZPHI KZCPHI KZBIA KZCBIA kzbarlp kzbarlpaddrows kzbarlpbaslen"
fail=0
for n in $names; do
  case " $(echo $kz) " in *" $n "*) continue ;; esac
  case $n in KZTHREAD_* | KZBAR_* | KF* | KB* | Java_* | CPX*) continue ;; esac
  echo "FAIL: $lib exports $n"
  fail=1
done
[ $fail -eq 0 ] && echo "$(echo "$names" | wc -l) exported names, all of the library's routines"
exit $fail
